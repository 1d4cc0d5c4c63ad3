#pragma once

#include <QString>

#include <memory>

#include "commands/LayerMaskOperation.h"

namespace velvik {

// Undo record of "Remove Layer Mask": the layer that lost the mask and the mask object itself.
class RemoveLayerMaskOperation final : public LayerMaskOperation {
public:
    // layer and mask must not be null.
    RemoveLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                             std::shared_ptr<LayerMask> mask);

    QString actionName() const override;
    // Takes the mask away from the layer again.
    UndoStepResult redo() override { return detach(); }
    // Gives the layer the very same mask back (same id and pixels) with a fresh mask thumbnail.
    UndoStepResult undo() override { return attach(); }
};

}  // namespace velvik
