/*
 * Reads a node's variant, where alternative 0 is a layer and 1 a folder.
 */
#include "engine/LayerNode.h"

#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

// The accessors return references, so the no-match case needs null pointers that outlive the call;
// a temporary would dangle.
const std::shared_ptr<Layer> kNoLayer;
const std::shared_ptr<LayerFolder> kNoFolder;

}  // namespace

QUuid LayerNode::id() const {
    // A null pointer in either alternative gives a null QUuid.
    if (const auto* layer = std::get_if<0>(&node_))
        return *layer ? (*layer)->id() : QUuid();
    const auto& folder = std::get<1>(node_);
    return folder ? folder->id() : QUuid();
}

const std::shared_ptr<Layer>& LayerNode::layer() const {
    const auto* layer = std::get_if<0>(&node_);
    return layer ? *layer : kNoLayer;
}

const std::shared_ptr<LayerFolder>& LayerNode::folder() const {
    const auto* folder = std::get_if<1>(&node_);
    return folder ? *folder : kNoFolder;
}

}  // namespace velvik
