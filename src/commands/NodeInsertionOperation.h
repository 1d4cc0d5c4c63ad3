#pragma once

#include <QUuid>

#include <memory>
#include <optional>

#include "engine/LayerNode.h"
#include "engine/TreePosition.h"
#include "engine/UndoableOperation.h"

namespace velvik {

class Document;

// What the records of a node a command put into the tree share (a new layer, a new folder, a
// duplicate): the node (kept alive, with its textures, while the record is on the undo stack),
// where it landed and the selection before it came. Holds the document weakly; every step does
// nothing once the document is gone.
class NodeInsertionOperation : public UndoableOperation {
public:
    const std::optional<TreePosition>& insertPosition() const { return insertPosition_; }

    // Puts the node back at its recorded position and selects it.
    UndoStepResult redo() override;
    // Takes the node out and restores the selection from before it came.
    UndoStepResult undo() override;

protected:
    // Made before the node is inserted: records the document's current selection.
    explicit NodeInsertionOperation(Document& document);

    const std::optional<LayerNode>& node() const { return node_; }
    void setNode(LayerNode node) { node_ = std::move(node); }
    // Records where the node stands now; stays absent when the document is gone, no node is
    // stored or the node is not in the tree. Redo needs it.
    void capturePosition();

private:
    std::weak_ptr<Document> document_;
    std::optional<LayerNode> node_;
    std::optional<TreePosition> insertPosition_;
    std::optional<QUuid> previousSelection_;
};

}  // namespace velvik
