/*
 * Hands the document, layer and mask to the base operation, whose detach and attach carry out redo
 * and undo, and names the action.
 */
#include "commands/RemoveLayerMaskOperation.h"

namespace velvik {

RemoveLayerMaskOperation::RemoveLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                                                   std::shared_ptr<LayerMask> mask)
    : LayerMaskOperation(document, std::move(layer), std::move(mask)) {}

QString RemoveLayerMaskOperation::actionName() const {
    return QStringLiteral("Remove Layer Mask");
}

}  // namespace velvik
