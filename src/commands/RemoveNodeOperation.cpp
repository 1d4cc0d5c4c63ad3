/*
 * Replays and reverts the deletion of one tree node. The constructor reads the node's position and
 * the current selection, so it has to run while the node is still in the tree. The node itself
 * arrives later through setRemovedNode, and until then redo and undo report done without touching
 * the document.
 */
#include "commands/RemoveNodeOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"

namespace velvik {

RemoveNodeOperation::RemoveNodeOperation(Document& document, const QUuid& nodeID)
    : document_(document.weak_from_this()),
      originalPosition_(document.treePosition(nodeID)),
      previousSelection_(document.selectedNodeID()) {
    const std::optional<LayerNode> node = Document::findNode(nodeID, document.rootNodes());
    actionName_ =
        node && node->isFolder() ? QStringLiteral("Delete Folder") : QStringLiteral("Delete Layer");
}

UndoStepResult RemoveNodeOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !removedNode_)
        return UndoStepResult::done();
    removeNode(*document, removedNode_->id());
    if (originalPosition_)
        reselectAfterRemoval(*document, *originalPosition_);
    return UndoStepResult::done();
}

UndoStepResult RemoveNodeOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !removedNode_ || !originalPosition_)
        return UndoStepResult::done();
    placeNode(*document, *removedNode_, *originalPosition_);
    // Comes after the node is back in the tree, since the earlier selection may be that node or
    // something inside it.
    document->setSelectedNodeID(previousSelection_);
    return UndoStepResult::done();
}

std::int64_t RemoveNodeOperation::memoryCost() const {
    return removedNode_ ? nodeMemoryCost(*removedNode_) : 0;
}

}  // namespace velvik
