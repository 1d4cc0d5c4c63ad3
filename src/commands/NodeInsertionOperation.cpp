/*
 * Keeps an inserted node so that undo can take it out and redo can put the same one back. The
 * position is looked up by the stored node's id, so a subclass has to call setNode and insert the
 * node before it calls capturePosition.
 */
#include "commands/NodeInsertionOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"

namespace velvik {

NodeInsertionOperation::NodeInsertionOperation(Document& document)
    : document_(document.weak_from_this()), previousSelection_(document.selectedNodeID()) {}

void NodeInsertionOperation::capturePosition() {
    const std::shared_ptr<Document> document = document_.lock();
    if (document && node_)
        insertPosition_ = document->treePosition(node_->id());
}

UndoStepResult NodeInsertionOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !node_ || !insertPosition_)
        return UndoStepResult::done();
    // node_ is not moved from, so undo and redo can alternate any number of times.
    placeNode(*document, *node_, *insertPosition_);
    document->setSelectedNodeID(node_->id());
    return UndoStepResult::done();
}

UndoStepResult NodeInsertionOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !node_)
        return UndoStepResult::done();
    // The removed node can be dropped, as node_ still holds it for a later redo.
    removeNode(*document, node_->id());
    document->setSelectedNodeID(previousSelection_);
    return UndoStepResult::done();
}

}  // namespace velvik
