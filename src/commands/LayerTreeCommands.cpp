/*
 * Adds, deletes, moves and duplicates the layers and folders of a document's tree as undoable
 * commands. The recorded commands make their record before they touch the tree, edit the lists,
 * hand the record what only the finished edit can tell, such as the new position, then push it and
 * flag the document. moveNodeIntoFolder and duplicateNode make only the edit; moveNode and
 * duplicateSelectedNode wrap them with a record. A record made for an edit that is then refused is
 * dropped without being pushed.
 */
#include "commands/LayerTreeCommands.h"

#include <memory>

#include "commands/AddFolderOperation.h"
#include "commands/AddLayerOperation.h"
#include "commands/DuplicateNodeOperation.h"
#include "commands/FolderDepth.h"
#include "commands/LayerTextures.h"
#include "commands/LayerTreePrimitives.h"
#include "commands/MarkEdited.h"
#include "commands/MoveNodeOperation.h"
#include "commands/NodeCopy.h"
#include "commands/NodeInsertion.h"
#include "commands/NodeNaming.h"
#include "commands/RemoveNodeOperation.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/ThumbnailGenerator.h"

namespace velvik {

bool addLayer(Document& document, const QString& baseName, const gpu::GpuContext& context,
              QString* failureMessage) {
    const QString name = uniqueNodeName(document, baseName);
    gpu::TexturePtr texture = makeLayerTexture(document, context);
    // The texture is made and cleared before the tree is touched, so a failure here leaves nothing
    // to roll back.
    if (!texture || !context.clear(*texture, document.colorMode(), gpu::Rgba{0, 0, 0, 0})) {
        if (failureMessage != nullptr)
            *failureMessage = Document::kLayerTextureFailure;
        return false;
    }
    auto layer = std::make_shared<Layer>(QUuid::createUuid(), name, texture);

    auto operation = std::make_unique<AddLayerOperation>(document, layer);
    insertNode(document, LayerNode(layer));
    document.setSelectedNodeID(layer->id());
    operation->captureInsertPosition();
    document.undoStack().push(std::move(operation));
    markEdited(document);

    // A thumbnail that cannot be rendered does not fail the command: the layer is already in the
    // tree and recorded, and the dirty flag is cleared only along with a new image.
    if (std::optional<QImage> thumbnail = ThumbnailGenerator::shared().layerThumbnail(*texture)) {
        layer->setThumbnailImage(std::move(thumbnail));
        layer->setThumbnailDirty(false);
    }
    return true;
}

bool addFolder(Document& document, const QString& baseName) {
    auto folder =
        std::make_shared<LayerFolder>(QUuid::createUuid(), uniqueNodeName(document, baseName));
    // The folder is not in the tree yet, so a refusal for depth just lets it go.
    if (!fitsInside(document, LayerNode(folder), insertionParent(document)))
        return false;
    auto operation = std::make_unique<AddFolderOperation>(document, folder);
    insertNode(document, LayerNode(folder));
    document.setSelectedNodeID(folder->id());
    operation->captureInsertPosition();
    document.undoStack().push(std::move(operation));
    markEdited(document);
    return true;
}

bool deleteSelectedNode(Document& document, const QUuid& nodeID) {
    const std::optional<LayerNode> node = Document::findNode(nodeID, document.rootNodes());
    if (!node)
        return false;
    // The last layer of a document is never deleted; a folder holding it may be.
    if (node->isLayer() && Document::countLayers(document.rootNodes()) < 2)
        return false;

    auto operation = std::make_unique<RemoveNodeOperation>(document, nodeID);
    std::optional<LayerNode> removed = removeNode(document, nodeID);
    if (!removed)
        return false;
    operation->setRemovedNode(std::move(*removed));
    // The place comes from the record, made while the node was still in the tree. With the top of
    // three nodes removed, index 2 is clamped to 1, the new top.
    if (operation->originalPosition())
        reselectAfterRemoval(document, *operation->originalPosition());
    document.undoStack().push(std::move(operation));
    markEdited(document);
    return true;
}

bool moveNodeIntoFolder(Document& document, const QUuid& nodeID, const QUuid& targetID) {
    // Everything is checked before the node is taken out: a target that turned out not to be
    // a folder after the removal would leave the node nowhere.
    const std::optional<LayerNode> node = Document::findNode(nodeID, document.rootNodes());
    const std::optional<LayerNode> target = Document::findNode(targetID, document.rootNodes());
    if (!node || !target || !target->isFolder() || targetID == nodeID)
        return false;
    // A folder moved into its own subtree would leave the tree together with its target, and
    // nothing in the document would hold either.
    if (node->isFolder() && Document::findNode(targetID, node->folder()->children()))
        return false;
    if (!fitsInside(document, *node, targetID))
        return false;

    std::optional<LayerNode> removed = removeNode(document, nodeID);
    if (!removed)
        return false;
    // Read after the removal, so a node already in this folder is not listed twice: moving A
    // within [A, B, C] gives [B, C], then [B, C, A], whose end is the top.
    std::vector<LayerNode> children = target->folder()->children();
    children.push_back(std::move(*removed));
    target->folder()->setChildren(std::move(children));
    return true;
}

bool moveNode(Document& document, const QUuid& nodeID, const QUuid& targetID) {
    // Made before the move, while the node still stands at its old place, which undo has to
    // restore.
    auto operation = std::make_unique<MoveNodeOperation>(document, nodeID);
    if (!moveNodeIntoFolder(document, nodeID, targetID))
        return false;
    document.setSelectedNodeID(nodeID);
    operation->captureDestination();
    document.undoStack().push(std::move(operation));
    markEdited(document);
    return true;
}

bool moveNodeToIndex(Document& document, const QUuid& nodeID, std::int64_t index,
                     const std::optional<QUuid>& parentID) {
    const std::optional<LayerNode> moving = Document::findNode(nodeID, document.rootNodes());
    if (!moving)
        return false;
    // A parent that is the node or lies inside it is gone once the node is out: the node then
    // goes to the root list, as placeNode decides.
    const bool parentMovesAlong =
        parentID &&
        (*parentID == nodeID ||
         (moving->isFolder() && Document::findNode(*parentID, moving->folder()->children())));
    // A parent that moves along counts as the root list here, so that the depth is checked for the
    // place placeNode will really use.
    if (!fitsInside(document, *moving, parentMovesAlong ? std::optional<QUuid>() : parentID))
        return false;
    auto operation = std::make_unique<MoveNodeOperation>(document, nodeID);
    std::optional<LayerNode> node = removeNode(document, nodeID);
    if (!node)
        return false;
    // The node is already out of its list, so index counts without it: A of [A, B, C] sent to
    // index 2 goes into [B, C] and ends as [B, C, A].
    placeNode(document, std::move(*node), TreePosition{parentID, index});
    operation->captureDestination();
    document.undoStack().push(std::move(operation));
    document.setNeedsCompositing(true);
    return true;
}

std::optional<LayerNode> duplicateNode(Document& document, const QUuid& nodeID,
                                       const gpu::GpuContext& context, QString* failureMessage) {
    const std::optional<LayerNode> source = Document::findNode(nodeID, document.rootNodes());
    const std::optional<TreePosition> position = document.treePosition(nodeID);
    if (!source || !position)
        return std::nullopt;
    std::optional<LayerNode> copy = deepCopyNode(document, *source, context, failureMessage);
    if (!copy)
        return std::nullopt;
    // One past the source is directly above it: copying A at index 0 of [A, B] gives [A, copy, B].
    // The copy is finished by now, so a failed one never reaches the tree.
    placeNode(document, *copy, TreePosition{position->parentID, position->index + 1});
    document.setSelectedNodeID(copy->id());
    return copy;
}

bool duplicateSelectedNode(Document& document, const QUuid& nodeID, const gpu::GpuContext& context,
                           QString* failureMessage) {
    if (!Document::findNode(nodeID, document.rootNodes()) || !document.treePosition(nodeID))
        return false;
    auto operation = std::make_unique<DuplicateNodeOperation>(document, nodeID);
    std::optional<LayerNode> copy = duplicateNode(document, nodeID, context, failureMessage);
    if (!copy)
        return false;
    operation->captureInsertPosition(std::move(*copy));
    document.undoStack().push(std::move(operation));
    markEdited(document);
    return true;
}

}  // namespace velvik
