#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "engine/UndoableOperation.h"

namespace velvik {

class Document;
class Layer;
class LayerMask;

// Undo record of "Add Layer Mask": the layer that gained the mask and the mask object itself, both
// kept alive while the record is on the undo stack, so that the very same mask comes back.
// Holds the document weakly; every step does nothing once the document is gone.
class AddLayerMaskOperation final : public UndoableOperation {
public:
    // layer and mask must not be null.
    AddLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                          std::shared_ptr<LayerMask> mask);

    QString actionName() const override;
    // Gives the layer its mask back with a fresh mask thumbnail.
    void redo() override;
    // Takes the mask away from the layer again.
    void undo() override;
    // The mask texture's width x height x 2.
    std::int64_t memoryCost() const override;

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<Layer> layer_;
    std::shared_ptr<LayerMask> mask_;
};

}  // namespace velvik
