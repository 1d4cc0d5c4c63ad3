#pragma once

#include <QUuid>

#include <functional>

namespace velvik {
class Document;
}

namespace velvik::panels {

// How a panel hands an edit of a document to the shell: the shell first ends what is left open
// on the document (a canvas drag, a free transform, a Levels preview), so that the edit sees
// and records the document's own pixels in the order the user made it, then runs change. An
// empty route runs change at once.
using EditRoute = std::function<void(Document& document, const std::function<void()>& change)>;

inline void runEdit(const EditRoute& route, Document& document,
                    const std::function<void()>& change) {
    if (route)
        route(document, change);
    else
        change();
}

// The actions the shell hands the inspector, each on the active document (and doing nothing
// without one): add a layer ("Layer"), add a folder ("Folder"), delete the node with the given
// id; and the route of every other edit the inspector makes (its buttons, rows, properties and
// drops). The inspector calls them from its toolbar and context menu; it never adds or deletes
// nodes itself. Empty functions are allowed: the three do nothing, the route runs the edit.
struct InspectorActions {
    std::function<void()> onAddLayer;
    std::function<void()> onAddFolder;
    std::function<void(const QUuid&)> onDeleteNode;
    EditRoute onEdit;
};

}  // namespace velvik::panels
