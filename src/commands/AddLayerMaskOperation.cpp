/*
 * Hands the layer and mask to the shared mask base class; redo and undo run through the inherited
 * attach and detach.
 */
#include "commands/AddLayerMaskOperation.h"

namespace velvik {

AddLayerMaskOperation::AddLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                                             std::shared_ptr<LayerMask> mask)
    : LayerMaskOperation(document, std::move(layer), std::move(mask)) {}

QString AddLayerMaskOperation::actionName() const {
    return QStringLiteral("Add Layer Mask");
}

}  // namespace velvik
