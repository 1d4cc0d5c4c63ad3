#include "commands/AddFolderOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"
#include "engine/LayerFolder.h"

namespace velvik {

AddFolderOperation::AddFolderOperation(Document& document, std::shared_ptr<LayerFolder> folder)
    : document_(document.weak_from_this()),
      folder_(std::move(folder)),
      previousSelection_(document.selectedNodeID()) {}

void AddFolderOperation::captureInsertPosition() {
    const std::shared_ptr<Document> document = document_.lock();
    if (document && folder_)
        insertPosition_ = document->treePosition(folder_->id());
}

QString AddFolderOperation::actionName() const {
    return QStringLiteral("Add Folder");
}

void AddFolderOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !folder_ || !insertPosition_)
        return;
    placeNode(*document, LayerNode(folder_), *insertPosition_);
    document->setSelectedNodeID(folder_->id());
}

void AddFolderOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !folder_)
        return;
    removeNode(*document, folder_->id());
    document->setSelectedNodeID(previousSelection_);
}

std::int64_t AddFolderOperation::memoryCost() const {
    return 0;
}

}  // namespace velvik
