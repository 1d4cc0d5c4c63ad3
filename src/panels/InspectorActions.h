#pragma once

#include <QUuid>

#include <functional>

namespace velvik::panels {

// The three actions the shell hands the inspector, each on the active document (and doing
// nothing without one): add a layer ("Layer"), add a folder ("Folder"), delete the node with
// the given id. The inspector calls them from its toolbar and context menu; it never adds or
// deletes nodes itself. Empty functions are allowed and do nothing.
struct InspectorActions {
    std::function<void()> onAddLayer;
    std::function<void()> onAddFolder;
    std::function<void(const QUuid&)> onDeleteNode;
};

}  // namespace velvik::panels
