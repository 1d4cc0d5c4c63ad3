// Read-only questions asked of a document's layer tree.

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/TextureByteSize.h"

namespace velvik {

// Root nodes are tested first because findParentFolder only looks among the children of folders
// and cannot report a root node. For example, the third root node gives no folder ID and index 2.
std::optional<TreePosition> Document::treePosition(const QUuid& id) const {
    for (std::size_t i = 0; i < rootNodes_.size(); ++i) {
        if (nodeHasID(rootNodes_[i], id))
            return TreePosition{std::nullopt, static_cast<std::int64_t>(i)};
    }
    if (const std::optional<ParentFolder> parent = findParentFolder(id, rootNodes_))
        return TreePosition{parent->folder->id(), parent->index};
    return std::nullopt;
}

// The ID is looked up afresh on each call, so an ID that is no longer in the tree gives nullopt.
std::optional<LayerNode> Document::selectedLayer() const {
    if (!selectedNodeID_)
        return std::nullopt;
    return findNode(*selectedNodeID_, rootNodes_);
}

std::int64_t Document::totalTextureMemory() const {
    std::int64_t total = 0;
    // Hidden layers count too, since allLayers does not filter on visibility.
    for (const std::shared_ptr<Layer>& layer : allLayers(rootNodes_)) {
        if (layer->texture())
            total += textureByteSize(*layer->texture());
        if (layer->mask())
            total += textureByteSize(*layer->mask()->maskTexture()->texture());
    }
    return total;
}

bool Document::isSinglePlainLayer() const {
    if (rootNodes_.size() != 1)
        return false;
    // A lone folder fails the test below, having no layer.
    const std::shared_ptr<Layer>& layer = rootNodes_.front().layer();
    return layer && !layer->mask() && layer->texture();
}

}  // namespace velvik
