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

// Undo record of a deleted layer or folder ("Delete Layer" / "Delete Folder"): the removed node
// with everything under it (kept alive while the record is on the undo stack), where it stood
// and the selection before the delete. Holds the document weakly; every step does nothing once
// the document is gone.
class RemoveNodeOperation final : public UndoableOperation {
public:
    // Made before the removal: records the current selection, the node's tree position (absent
    // when the id is not in the tree) and the action name by the node's kind.
    RemoveNodeOperation(Document& document, const QUuid& nodeID);

    // The node the delete took out; the command stores it after the removal.
    void setRemovedNode(LayerNode node) { removedNode_ = std::move(node); }
    const std::optional<LayerNode>& removedNode() const { return removedNode_; }
    const std::optional<TreePosition>& originalPosition() const { return originalPosition_; }

    QString actionName() const override { return actionName_; }
    // Takes the node out again and selects its neighbour as the delete did.
    UndoStepResult redo() override;
    // Puts the node back where it stood and restores the selection from before the delete.
    UndoStepResult undo() override;
    // nodeMemoryCost of the removed node; 0 before it is stored.
    std::int64_t memoryCost() const override;

private:
    QString actionName_;
    std::weak_ptr<Document> document_;
    std::optional<LayerNode> removedNode_;
    std::optional<TreePosition> originalPosition_;
    std::optional<QUuid> previousSelection_;
};

}  // namespace velvik
