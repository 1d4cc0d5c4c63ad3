#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "commands/NodeInsertionOperation.h"

namespace velvik {

class Layer;

// Undo record of a new layer ("Add Layer"): the layer itself, where it landed and the selection
// before it came.
class AddLayerOperation final : public NodeInsertionOperation {
public:
    // Made before the layer is inserted: records the document's current selection.
    AddLayerOperation(Document& document, std::shared_ptr<Layer> layer);

    // Records where the layer stands now; stays absent when the document is gone or the layer
    // is not in its tree. Redo needs it.
    void captureInsertPosition() { capturePosition(); }

    QString actionName() const override;
    // The layer texture's width x height x 8; 0 without a layer or texture.
    std::int64_t memoryCost() const override;
};

}  // namespace velvik
