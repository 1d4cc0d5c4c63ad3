#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

#include "commands/NodeInsertionOperation.h"

namespace velvik {

// Undo record of a duplicated layer or folder ("Duplicate Layer" / "Duplicate Folder"): the copy,
// where it landed and the selection before.
class DuplicateNodeOperation final : public NodeInsertionOperation {
public:
    // Made before the copy is made: records the current selection and the action name by the
    // source's kind.
    DuplicateNodeOperation(Document& document, const QUuid& sourceID);

    // Stores the copy and records where it stands now (absent when the document is gone or the
    // copy is not in its tree). Redo needs both.
    void captureInsertPosition(LayerNode copy);

    const std::optional<LayerNode>& duplicatedNode() const { return node(); }

    QString actionName() const override { return actionName_; }
    // nodeMemoryCost of the copy; 0 before it is stored.
    std::int64_t memoryCost() const override;

private:
    QString actionName_;
};

}  // namespace velvik
