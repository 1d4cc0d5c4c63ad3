#include "commands/DuplicateNodeOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"

namespace velvik {

DuplicateNodeOperation::DuplicateNodeOperation(Document& document, const QUuid& sourceID)
    : document_(document.weak_from_this()), previousSelection_(document.selectedNodeID()) {
    const std::optional<LayerNode> source = Document::findNode(sourceID, document.rootNodes());
    actionName_ = source && source->isFolder() ? QStringLiteral("Duplicate Folder")
                                               : QStringLiteral("Duplicate Layer");
}

void DuplicateNodeOperation::captureInsertPosition(LayerNode copy) {
    duplicatedNode_ = std::move(copy);
    if (const std::shared_ptr<Document> document = document_.lock())
        insertPosition_ = document->treePosition(duplicatedNode_->id());
}

void DuplicateNodeOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !duplicatedNode_ || !insertPosition_)
        return;
    placeNode(*document, *duplicatedNode_, *insertPosition_);
    document->setSelectedNodeID(duplicatedNode_->id());
}

void DuplicateNodeOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !duplicatedNode_)
        return;
    removeNode(*document, duplicatedNode_->id());
    document->setSelectedNodeID(previousSelection_);
}

std::int64_t DuplicateNodeOperation::memoryCost() const {
    return duplicatedNode_ ? nodeMemoryCost(*duplicatedNode_) : 0;
}

}  // namespace velvik
