#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/LayerNode.h"
#include "engine/TreePosition.h"
#include "engine/UndoableOperation.h"

namespace velvik {

class Document;

// Undo record of a duplicated layer or folder ("Duplicate Layer" / "Duplicate Folder"): the copy
// (kept alive, with its textures, while the record is on the undo stack), where it landed and
// the selection before. Holds the document weakly; every step does nothing once it is gone.
class DuplicateNodeOperation final : public UndoableOperation {
public:
    // Made before the copy is made: records the current selection and the action name by the
    // source's kind.
    DuplicateNodeOperation(Document& document, const QUuid& sourceID);

    // Stores the copy and records where it stands now (absent when the document is gone or the
    // copy is not in its tree). Redo needs both.
    void captureInsertPosition(LayerNode copy);

    const std::optional<LayerNode>& duplicatedNode() const { return duplicatedNode_; }
    const std::optional<TreePosition>& insertPosition() const { return insertPosition_; }

    QString actionName() const override { return actionName_; }
    // Puts the copy back at its recorded position and selects it.
    void redo() override;
    // Takes the copy out and restores the selection from before.
    void undo() override;
    // nodeMemoryCost of the copy; 0 before it is stored.
    std::int64_t memoryCost() const override;

private:
    QString actionName_;
    std::weak_ptr<Document> document_;
    std::optional<LayerNode> duplicatedNode_;
    std::optional<TreePosition> insertPosition_;
    std::optional<QUuid> previousSelection_;
};

}  // namespace velvik
