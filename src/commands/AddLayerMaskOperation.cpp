#include "commands/AddLayerMaskOperation.h"

#include "commands/LayerMaskSteps.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"

namespace velvik {

AddLayerMaskOperation::AddLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                                             std::shared_ptr<LayerMask> mask)
    : document_(document.weak_from_this()), layer_(std::move(layer)), mask_(std::move(mask)) {}

QString AddLayerMaskOperation::actionName() const {
    return QStringLiteral("Add Layer Mask");
}

void AddLayerMaskOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return;
    attachMask(*layer_, mask_, *document);
}

void AddLayerMaskOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return;
    detachMask(*layer_, *document);
}

std::int64_t AddLayerMaskOperation::memoryCost() const {
    return mask_->maskTexture()->width() * mask_->maskTexture()->height() * 2;
}

}  // namespace velvik
