#include "commands/LayerTreePrimitives.h"

#include <algorithm>
#include <vector>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

// The folder a position's parent id names, or null for the root list (also when the id names
// a layer or no node of the tree).
std::shared_ptr<LayerFolder> parentFolder(const Document& document,
                                          const std::optional<QUuid>& parentID) {
    if (!parentID)
        return nullptr;
    const std::optional<LayerNode> node = Document::findNode(*parentID, document.rootNodes());
    return node ? node->folder() : nullptr;
}

const std::vector<LayerNode>& targetList(const Document& document,
                                         const std::shared_ptr<LayerFolder>& folder) {
    return folder ? folder->children() : document.rootNodes();
}

void storeList(Document& document, const std::shared_ptr<LayerFolder>& folder,
               std::vector<LayerNode> list) {
    if (folder)
        folder->setChildren(std::move(list));
    else
        document.setRootNodes(std::move(list));
}

}  // namespace

std::optional<LayerNode> removeNode(Document& document, const QUuid& id) {
    std::shared_ptr<LayerFolder> folder;
    std::int64_t index = -1;
    const std::vector<LayerNode>& roots = document.rootNodes();
    for (std::size_t i = 0; i < roots.size() && index < 0; ++i) {
        if (roots[i].id() == id)
            index = static_cast<std::int64_t>(i);
    }
    if (index < 0) {
        const std::optional<Document::ParentFolder> parent = Document::findParentFolder(id, roots);
        if (!parent)
            return std::nullopt;
        folder = parent->folder;
        index = parent->index;
    }
    std::vector<LayerNode> list = targetList(document, folder);
    LayerNode removed = list[static_cast<std::size_t>(index)];
    list.erase(list.begin() + index);
    storeList(document, folder, std::move(list));
    return removed;
}

void placeNode(Document& document, LayerNode node, const TreePosition& position) {
    const std::shared_ptr<LayerFolder> folder = parentFolder(document, position.parentID);
    std::vector<LayerNode> list = targetList(document, folder);
    const std::int64_t index =
        std::clamp<std::int64_t>(position.index, 0, static_cast<std::int64_t>(list.size()));
    list.insert(list.begin() + index, std::move(node));
    storeList(document, folder, std::move(list));
}

void reselectAfterRemoval(Document& document, const TreePosition& removedPosition) {
    const std::shared_ptr<LayerFolder> folder = parentFolder(document, removedPosition.parentID);
    const std::vector<LayerNode>& list = targetList(document, folder);
    if (list.empty()) {
        // An empty folder selects itself; an empty root list selects nothing. A parent id that
        // names no folder any more falls back to the root list, so it is not selected.
        document.setSelectedNodeID(folder ? std::optional<QUuid>(folder->id()) : std::nullopt);
        return;
    }
    const std::int64_t last = static_cast<std::int64_t>(list.size()) - 1;
    const std::int64_t index = std::clamp<std::int64_t>(removedPosition.index, 0, last);
    document.setSelectedNodeID(list[static_cast<std::size_t>(index)].id());
}

std::int64_t nodeMemoryCost(const LayerNode& node) {
    std::int64_t total = 0;
    // An explicit stack: a document may nest folders deeper than the call stack allows.
    std::vector<LayerNode> pending{node};
    while (!pending.empty()) {
        const LayerNode current = std::move(pending.back());
        pending.pop_back();
        if (current.isFolder()) {
            const std::vector<LayerNode>& children = current.folder()->children();
            pending.insert(pending.end(), children.begin(), children.end());
        } else if (const gpu::TexturePtr& texture = current.layer()->texture()) {
            total += texture->width() * texture->height() * 8;
        }
    }
    return total;
}

}  // namespace velvik
