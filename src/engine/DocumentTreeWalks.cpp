// The walks over node lists by which the layer tree is searched. A document read from a file
// may nest folders deeply, so every walk keeps its own stack of list positions instead of
// recursing.

#include <utility>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

// A position in one node list of the tree.
struct ListCursor {
    const std::vector<LayerNode>* nodes;
    std::size_t index;
};

// Calls visit(node) for every node in nodes and below, depth-first and pre-order (a folder
// before its contents, index 0 first), until visit returns true. Returns whether it did.
template <class Visit>
bool walkPreOrder(const std::vector<LayerNode>& nodes, const Visit& visit) {
    std::vector<ListCursor> stack{{&nodes, 0}};
    while (!stack.empty()) {
        ListCursor& cursor = stack.back();
        if (cursor.index >= cursor.nodes->size()) {
            stack.pop_back();
            continue;
        }
        const LayerNode& node = (*cursor.nodes)[cursor.index++];
        if (visit(node))
            return true;
        if (const auto& folder = node.folder())
            stack.push_back({&folder->children(), 0});  // may invalidate cursor; not used again
    }
    return false;
}

}  // namespace

std::optional<LayerNode> Document::findNode(const QUuid& id, const std::vector<LayerNode>& nodes) {
    std::optional<LayerNode> found;
    walkPreOrder(nodes, [&](const LayerNode& node) {
        if (!nodeHasID(node, id))
            return false;
        found = node;
        return true;
    });
    return found;
}

std::optional<Document::ParentFolder> Document::findParentFolder(
    const QUuid& id, const std::vector<LayerNode>& nodes) {
    // The folders are met in pre-order; each looks through its own children first, which is
    // the order of the recursive definition.
    std::optional<ParentFolder> found;
    walkPreOrder(nodes, [&](const LayerNode& node) {
        const auto& folder = node.folder();
        if (!folder)
            return false;
        const std::vector<LayerNode>& children = folder->children();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (nodeHasID(children[i], id)) {
                found = ParentFolder{folder, static_cast<std::int64_t>(i)};
                return true;
            }
        }
        return false;
    });
    return found;
}

bool Document::nodeHasID(const LayerNode& node, const QUuid& id) {
    return node.id() == id;
}

std::vector<std::shared_ptr<Layer>> Document::allLayers(const std::vector<LayerNode>& nodes) {
    std::vector<std::shared_ptr<Layer>> layers;
    walkPreOrder(nodes, [&](const LayerNode& node) {
        if (const auto& layer = node.layer())
            layers.push_back(layer);
        return false;
    });
    return layers;
}

std::int64_t Document::countLayers(const std::vector<LayerNode>& nodes) {
    std::int64_t count = 0;
    walkPreOrder(nodes, [&](const LayerNode& node) {
        if (node.isLayer())
            ++count;
        return false;
    });
    return count;
}

}  // namespace velvik
