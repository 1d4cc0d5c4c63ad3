/*
 * Replays a move in either direction through one routine that lifts the node out of the tree and
 * places it at a recorded position. Both positions are read from the live tree, one by the
 * constructor and one by captureDestination, so the move itself has to happen between those two
 * calls.
 */
#include "commands/MoveNodeOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"

namespace velvik {

MoveNodeOperation::MoveNodeOperation(Document& document, const QUuid& nodeID)
    : document_(document.weak_from_this()),
      nodeID_(nodeID),
      sourcePosition_(document.treePosition(nodeID).value_or(TreePosition{})) {}

void MoveNodeOperation::captureDestination() {
    if (const std::shared_ptr<Document> document = document_.lock())
        destPosition_ = document->treePosition(nodeID_);
}

QString MoveNodeOperation::actionName() const {
    return QStringLiteral("Move Layer");
}

UndoStepResult MoveNodeOperation::redo() {
    if (destPosition_)
        moveTo(*destPosition_);
    return UndoStepResult::done();
}

UndoStepResult MoveNodeOperation::undo() {
    moveTo(sourcePosition_);
    return UndoStepResult::done();
}

std::int64_t MoveNodeOperation::memoryCost() const {
    return 0;
}

void MoveNodeOperation::moveTo(const TreePosition& position) {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return;
    // The node is looked up by id at each step, and the one taken out here is the one put back
    // below.
    std::optional<LayerNode> node = removeNode(*document, nodeID_);
    if (!node)
        return;
    placeNode(*document, std::move(*node), position);
    document->setSelectedNodeID(nodeID_);
}

}  // namespace velvik
