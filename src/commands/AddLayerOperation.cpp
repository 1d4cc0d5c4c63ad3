#include "commands/AddLayerOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"
#include "engine/Layer.h"

namespace velvik {

AddLayerOperation::AddLayerOperation(Document& document, std::shared_ptr<Layer> layer)
    : document_(document.weak_from_this()),
      layer_(std::move(layer)),
      previousSelection_(document.selectedNodeID()) {}

void AddLayerOperation::captureInsertPosition() {
    const std::shared_ptr<Document> document = document_.lock();
    if (document && layer_)
        insertPosition_ = document->treePosition(layer_->id());
}

QString AddLayerOperation::actionName() const {
    return QStringLiteral("Add Layer");
}

void AddLayerOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !layer_ || !insertPosition_)
        return;
    placeNode(*document, LayerNode(layer_), *insertPosition_);
    document->setSelectedNodeID(layer_->id());
}

void AddLayerOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !layer_)
        return;
    removeNode(*document, layer_->id());
    document->setSelectedNodeID(previousSelection_);
}

std::int64_t AddLayerOperation::memoryCost() const {
    if (!layer_ || !layer_->texture())
        return 0;
    return layer_->texture()->width() * layer_->texture()->height() * 8;
}

}  // namespace velvik
