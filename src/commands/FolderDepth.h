#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

#include "engine/LayerNode.h"

namespace velvik {

class Document;

// The nesting checks of the layer-tree commands, which keep every tree within
// kMaxFolderDepth (engine/LayerFolder.h).

// How many folders hold a node placed directly in the folder parentID: 0 for the root list
// (none, or an id that names no folder of the tree).
std::int64_t depthInside(const Document& document, const std::optional<QUuid>& parentID);

// The folder levels node brings with it: 0 for a layer, 1 + the deepest child's for a folder.
std::int64_t folderHeight(const LayerNode& node);

// Whether node, placed directly in the folder parentID, keeps every folder within
// kMaxFolderDepth.
bool fitsInside(const Document& document, const LayerNode& node,
                const std::optional<QUuid>& parentID);

}  // namespace velvik
