#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

#include "engine/LayerNode.h"
#include "engine/TreePosition.h"

namespace velvik {

class Document;

// The list edits that the layer-tree commands make and that their undo operations replay.
// Each changes exactly one list (the root list or one folder's children) and reports it as one
// change. Main thread only.

// Takes the node with the id out of the list that holds it and returns it with its children,
// textures and mask. None, and nothing changes, when no list of the tree holds the id.
std::optional<LayerNode> removeNode(Document& document, const QUuid& id);

// Inserts node, which must not be in the tree, at position: into the children of the folder
// whose id is position.parentID when that id names a folder of the tree, otherwise into the
// root list (also when the id names a layer or nothing). The index is clamped to 0...the
// list's length, so a node never lands outside its list.
void placeNode(Document& document, LayerNode node, const TreePosition& position);

// Selects the neighbour of a node just removed from removedPosition: the node that now stands
// at that index of the same list, or the list's new top when the top was removed, or the
// parent folder when the list is now empty, or nothing when the root list is now empty. The
// list is found as placeNode finds it.
void reselectAfterRemoval(Document& document, const TreePosition& removedPosition);

// The bytes a node's layer textures hold, for the undo budget: width x height x 8 for each
// layer with a texture (whatever its format; masks not counted), summed over a folder's
// children at any depth; 0 for an empty folder.
std::int64_t nodeMemoryCost(const LayerNode& node);

}  // namespace velvik
