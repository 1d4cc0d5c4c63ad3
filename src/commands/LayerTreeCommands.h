#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

#include "engine/LayerNode.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// The commands that change the structure of a document's layer tree. Each either leaves the
// document unchanged (returning false or none: nothing pushed, no flag set) or changes it and
// pushes exactly one undo record. Main thread only; every device step waits for completion.
// None reads the nodes' lock.

// Adds a transparent layer named uniqueNodeName(baseName) where insertNode puts new nodes,
// selects it, records "Add Layer", sets isDirty and needsCompositing and renders its thumbnail.
// False, with nothing changed and *failureMessage (when given) set to
// Document::kLayerTextureFailure, when its texture cannot be created.
bool addLayer(Document& document, const QString& baseName, const gpu::GpuContext& context,
              QString* failureMessage = nullptr);

// Adds an empty folder named uniqueNodeName(baseName) where insertNode puts new nodes, selects
// it, records "Add Folder" and sets isDirty and needsCompositing. False, with nothing changed,
// when the folder would sit deeper than kMaxFolderDepth (engine/LayerFolder.h).
bool addFolder(Document& document, const QString& baseName);

// Deletes the node (layer or folder, with everything under it) and selects its neighbour (see
// reselectAfterRemoval); records "Delete Layer" or "Delete Folder" and sets isDirty and
// needsCompositing. The node need not be the selected one. False, with nothing changed, when
// the id is not in the tree or names the document's last layer (a folder holding the last
// layer may go).
bool deleteSelectedNode(Document& document, const QUuid& nodeID);

// Moves the node to the top of the folder targetID (to its top when it is already there)
// without recording anything. False, with nothing changed, when the node is not in the tree or
// the target is not a folder of the tree outside the node (a layer, an unknown id, the node
// itself or a folder inside it), or when a folder would end up deeper than kMaxFolderDepth: a
// refused move never loses the node.
bool moveNodeIntoFolder(Document& document, const QUuid& nodeID, const QUuid& targetID);

// moveNodeIntoFolder, then selects the node, records "Move Layer" and sets isDirty and
// needsCompositing. False, with nothing changed and nothing recorded, when the move is refused.
bool moveNode(Document& document, const QUuid& nodeID, const QUuid& targetID);

// Moves the node to index of the children of the folder parentID, or of the root list when
// parentID is absent or names no folder once the node is out (a layer, an unknown id, the node
// itself or a folder inside it). The index counts in that list without the node and is clamped
// to it: negative means the bottom, past the end the top. Records "Move Layer" and sets
// needsCompositing only: the layer outline selects the node and sets isDirty itself. False,
// with nothing changed, when the node is not in the tree or a folder would end up deeper than
// kMaxFolderDepth.
bool moveNodeToIndex(Document& document, const QUuid& nodeID, std::int64_t index,
                     const std::optional<QUuid>& parentID);

// Inserts a deepCopyNode of the node directly above it in the list that holds it and selects
// the copy, which it returns; records nothing. None, with nothing changed, when the node is not
// in the tree or the copy fails (then *failureMessage, when given, says why).
std::optional<LayerNode> duplicateNode(Document& document, const QUuid& nodeID,
                                       const gpu::GpuContext& context,
                                       QString* failureMessage = nullptr);

// duplicateNode, then records "Duplicate Layer" or "Duplicate Folder" and sets isDirty and
// needsCompositing. False, with nothing changed, when the node is not in the tree or the copy
// fails (*failureMessage, when given, then receives Document::kLayerTextureFailure).
bool duplicateSelectedNode(Document& document, const QUuid& nodeID, const gpu::GpuContext& context,
                           QString* failureMessage = nullptr);

}  // namespace velvik
