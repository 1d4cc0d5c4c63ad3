#pragma once

#include <cstdint>
#include <vector>

#include "engine/LayerNode.h"

namespace velvik {

// A 64-bit hash of what the compositing of a layer tree depends on besides pixels: the tree's
// shape and order (each node's id, a folder's child count, depth-first from index 0) and each
// node's opacity (-0 counted as +0), blend mode and visibility, plus for a layer whether it
// has a mask and whether that mask is enabled. Hidden nodes and their subtrees count like
// visible ones. Names, locks, expansion, mask link and mask selection, textures and all pixel
// contents do not count: a change of pixels or textures must set the document's
// needsCompositing.
//
// Two trees that composite differently without a pixel change hash differently (up to
// collisions); reordering nodes of equal settings changes the hash. Values are only compared
// within one run.
std::int64_t compositingHash(const std::vector<LayerNode>& rootNodes);

}  // namespace velvik
