#pragma once

#include <QString>

#include <memory>

#include "commands/LayerMaskOperation.h"

namespace velvik {

// Undo record of "Add Layer Mask": the layer that gained the mask and the mask object itself.
class AddLayerMaskOperation final : public LayerMaskOperation {
public:
    // layer and mask must not be null.
    AddLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                          std::shared_ptr<LayerMask> mask);

    QString actionName() const override;
    // Gives the layer its mask back with a fresh mask thumbnail.
    UndoStepResult redo() override { return attach(); }
    // Takes the mask away from the layer again.
    UndoStepResult undo() override { return detach(); }
};

}  // namespace velvik
