#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "engine/UndoableOperation.h"

namespace velvik {

class Document;
class Layer;
class LayerMask;

// Undo record of "Remove Layer Mask": the layer that lost the mask and the mask object itself, both
// kept alive while the record is on the undo stack, so that the very same mask comes back.
// Holds the document weakly; every step does nothing once the document is gone.
class RemoveLayerMaskOperation final : public UndoableOperation {
public:
    // layer and mask must not be null.
    RemoveLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                             std::shared_ptr<LayerMask> mask);

    QString actionName() const override;
    // Takes the mask away from the layer again.
    void redo() override;
    // Gives the layer the very same mask back (same id and pixels) with a fresh mask thumbnail.
    void undo() override;
    // The mask texture's width x height x 2.
    std::int64_t memoryCost() const override;

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<Layer> layer_;
    std::shared_ptr<LayerMask> mask_;
};

}  // namespace velvik
