#include "commands/LayerMaskOperation.h"

#include "commands/LayerMaskSteps.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"

namespace velvik {

LayerMaskOperation::LayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                                       std::shared_ptr<LayerMask> mask)
    : document_(document.weak_from_this()), layer_(std::move(layer)), mask_(std::move(mask)) {}

UndoStepResult LayerMaskOperation::attach() {
    if (const std::shared_ptr<Document> document = document_.lock())
        attachMask(*layer_, mask_, *document);
    return UndoStepResult::done();
}

UndoStepResult LayerMaskOperation::detach() {
    if (const std::shared_ptr<Document> document = document_.lock()) {
        // The mask in the layer may be another object than the one recorded (a canvas size
        // step renews every mask) with other pixels; the one taken away is the one to bring
        // back.
        if (layer_->mask())
            mask_ = layer_->mask();
        detachMask(*layer_, *document);
    }
    return UndoStepResult::done();
}

std::int64_t LayerMaskOperation::memoryCost() const {
    return maskMemoryCost(*mask_);
}

}  // namespace velvik
