/*
 * Chooses the place of a new node from the document's current selection, then edits a copy of the
 * one list concerned and hands it back through a single setter call. insertNode and
 * insertionParent make the same choice in the same order: selected folder, then the selected
 * layer's parent folder, then the root list. A change to one must be matched in the other, or the
 * reported parent will differ from the real one.
 */
#include "commands/NodeInsertion.h"

#include "engine/Document.h"
#include "engine/LayerFolder.h"

namespace velvik {

void insertNode(Document& document, LayerNode node) {
    const std::optional<QUuid>& selectedID = document.selectedNodeID();
    const std::optional<LayerNode> selected =
        selectedID ? Document::findNode(*selectedID, document.rootNodes()) : std::nullopt;

    if (selected && selected->isFolder()) {
        std::vector<LayerNode> children = selected->folder()->children();
        children.push_back(std::move(node));
        selected->folder()->setChildren(std::move(children));
        return;
    }
    if (selected) {
        if (const auto parent = Document::findParentFolder(*selectedID, document.rootNodes())) {
            std::vector<LayerNode> children = parent->folder->children();
            // The end of a list is its top, so "above" means one index higher: for a selected
            // layer at index 1 of three, the new node goes in at 2 and the old node 2 moves to 3.
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(parent->index) + 1,
                            std::move(node));
            parent->folder->setChildren(std::move(children));
            return;
        }
        std::vector<LayerNode> roots = document.rootNodes();
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (roots[i].id() == *selectedID) {
                roots.insert(roots.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(node));
                document.setRootNodes(std::move(roots));
                return;
            }
        }
    }
    // node is still intact here, because each branch that moves from it returns at once.
    std::vector<LayerNode> roots = document.rootNodes();
    roots.push_back(std::move(node));
    document.setRootNodes(std::move(roots));
}

std::optional<QUuid> insertionParent(const Document& document) {
    const std::optional<QUuid>& selectedID = document.selectedNodeID();
    if (!selectedID)
        return std::nullopt;
    const std::optional<LayerNode> selected = Document::findNode(*selectedID, document.rootNodes());
    if (!selected)
        return std::nullopt;
    if (selected->isFolder())
        return selected->id();
    if (const auto parent = Document::findParentFolder(*selectedID, document.rootNodes()))
        return parent->folder->id();
    // A selected layer that stands directly in the root list ends here too.
    return std::nullopt;
}

}  // namespace velvik
