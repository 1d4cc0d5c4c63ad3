#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/TreePosition.h"
#include "engine/UndoableOperation.h"

namespace velvik {

class Document;
class Layer;

// Undo record of a new layer ("Add Layer"): the layer itself (kept alive, with its texture,
// while the record is on the undo stack), where it landed and the selection before it came.
// Holds the document weakly; every step does nothing once the document is gone.
class AddLayerOperation final : public UndoableOperation {
public:
    // Made before the layer is inserted: records the document's current selection.
    AddLayerOperation(Document& document, std::shared_ptr<Layer> layer);

    // Records where the layer stands now; stays absent when the document is gone or the layer
    // is not in its tree. Redo needs it.
    void captureInsertPosition();

    QString actionName() const override;
    // Puts the layer back at its recorded position and selects it.
    void redo() override;
    // Takes the layer out and restores the selection from before the add.
    void undo() override;
    // The layer texture's width x height x 8; 0 without a layer or texture.
    std::int64_t memoryCost() const override;

    const std::optional<TreePosition>& insertPosition() const { return insertPosition_; }

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<Layer> layer_;
    std::optional<TreePosition> insertPosition_;
    std::optional<QUuid> previousSelection_;
};

}  // namespace velvik
