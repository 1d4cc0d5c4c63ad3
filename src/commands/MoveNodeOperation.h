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

// Undo record of a layer or folder moved within the tree ("Move Layer"): the node's id and its
// place before and after the move. Holds no node and the document weakly; every step does
// nothing once the document is gone.
class MoveNodeOperation final : public UndoableOperation {
public:
    // Made before the move: records the node's current place (the bottom of the root list
    // when the id is not in the tree).
    MoveNodeOperation(Document& document, const QUuid& nodeID);

    // Records the node's place after the move; stays absent when the document is gone or the
    // node is not in its tree. Redo needs it.
    void captureDestination();

    const TreePosition& sourcePosition() const { return sourcePosition_; }
    const std::optional<TreePosition>& destPosition() const { return destPosition_; }

    QString actionName() const override;
    // Moves the node to its place after the move and selects it.
    UndoStepResult redo() override;
    // Moves the node back to its place before the move and selects it.
    UndoStepResult undo() override;
    // Always 0.
    std::int64_t memoryCost() const override;

private:
    // Takes the node out and places it at position; nothing when it is not in the tree.
    void moveTo(const TreePosition& position);

    std::weak_ptr<Document> document_;
    QUuid nodeID_;
    TreePosition sourcePosition_;
    std::optional<TreePosition> destPosition_;
};

}  // namespace velvik
