#pragma once

#include <cstdint>
#include <memory>

#include "engine/UndoableOperation.h"

namespace velvik {

class Document;
class Layer;
class LayerMask;

// What "Add Layer Mask" and "Remove Layer Mask" record: the layer and the mask object itself,
// both kept alive while the record is on the undo stack, so that the very same mask comes back.
// A canvas size step gives the layer a new mask object; the record then keeps the one it last
// took away. The two differ only in which of attach() and detach() is their redo. Holds the
// document weakly; every step does nothing once the document is gone.
class LayerMaskOperation : public UndoableOperation {
public:
    // The mask texture's width x height x 2.
    std::int64_t memoryCost() const override;

protected:
    // layer and mask must not be null.
    LayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                       std::shared_ptr<LayerMask> mask);

    // Gives the layer the very same mask back (same id and pixels) with a fresh mask thumbnail.
    // Never fails.
    UndoStepResult attach();
    // Takes the layer's mask away and keeps it for attach(). Never fails.
    UndoStepResult detach();

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<Layer> layer_;
    std::shared_ptr<LayerMask> mask_;
};

}  // namespace velvik
