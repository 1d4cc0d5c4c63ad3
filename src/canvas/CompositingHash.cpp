#include "canvas/CompositingHash.h"

#include <bit>
#include <utility>

#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

// Word-at-a-time multiplicative mixing with a final avalanche (the finaliser of SplitMix64):
// order-sensitive, and every input bit reaches every output bit.
class TreeHasher {
public:
    void feed(std::uint64_t value) {
        state_ = (state_ ^ value) * 0x9E3779B97F4A7C15ull;
        state_ ^= state_ >> 29;
    }
    void feedOpacity(float opacity) {
        // +0 and -0 composite alike, so they hash alike.
        feed(std::bit_cast<std::uint32_t>(opacity == 0.0f ? 0.0f : opacity));
    }
    void feedID(const QUuid& id) {
        feed((std::uint64_t{id.data1} << 32) | (std::uint64_t{id.data2} << 16) | id.data3);
        std::uint64_t tail = 0;
        for (unsigned char byte : id.data4)
            tail = (tail << 8) | byte;
        feed(tail);
    }
    std::uint64_t finish() const {
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_ = 0x243F6A8885A308D3ull;
};

// Distinguishes a layer from a folder with the same fields.
constexpr std::uint64_t kLayerTag = 0x4C;
constexpr std::uint64_t kFolderTag = 0x46;

void feedLayer(TreeHasher& hasher, const Layer& layer) {
    hasher.feed(kLayerTag);
    hasher.feedID(layer.id());
    hasher.feedOpacity(layer.opacity());
    hasher.feed(static_cast<std::uint32_t>(rawValue(layer.blendMode())));
    hasher.feed(layer.isVisible() ? 1 : 0);
    const LayerMaskPtr& mask = layer.mask();
    hasher.feed(!mask ? 0 : mask->isEnabled() ? 2 : 1);
}

void feedFolder(TreeHasher& hasher, const LayerFolder& folder) {
    hasher.feed(kFolderTag);
    hasher.feedID(folder.id());
    hasher.feedOpacity(folder.opacity());
    hasher.feed(static_cast<std::uint32_t>(rawValue(folder.blendMode())));
    hasher.feed(folder.isVisible() ? 1 : 0);
    // With the child count the pre-order sequence fixes the tree: moving a node into or out
    // of a folder changes the hash even when the order of the nodes stays the same.
    hasher.feed(folder.children().size());
}

}  // namespace

std::int64_t compositingHash(const std::vector<LayerNode>& rootNodes) {
    TreeHasher hasher;
    hasher.feed(rootNodes.size());
    // Depth-first without recursion, so that deep nesting cannot exhaust the stack.
    std::vector<std::pair<const std::vector<LayerNode>*, std::size_t>> stack{{&rootNodes, 0}};
    while (!stack.empty()) {
        auto& [nodes, next] = stack.back();
        if (next == nodes->size()) {
            stack.pop_back();
            continue;
        }
        const LayerNode& node = (*nodes)[next++];
        if (const auto& layer = node.layer()) {
            feedLayer(hasher, *layer);
        } else if (const auto& folder = node.folder()) {
            feedFolder(hasher, *folder);
            stack.emplace_back(&folder->children(), 0);
        }
    }
    return std::bit_cast<std::int64_t>(hasher.finish());
}

}  // namespace velvik
