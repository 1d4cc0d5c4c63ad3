#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace velvik {

// One undoable change of a document, recorded on its UndoStack. Implementations hold their
// document weakly and do nothing when it is gone.
class UndoableOperation {
public:
    virtual ~UndoableOperation() = default;

    // The name of the change shown in the Edit menu ("Fill", "Opacity", ...).
    virtual QString actionName() const = 0;
    // Puts the after-state back.
    virtual void redo() = 0;
    // Puts the before-state back.
    virtual void undo() = 0;
    // The bytes the operation keeps alive, for the stack's budget; it may shrink over time as
    // held snapshots are compressed.
    virtual std::int64_t memoryCost() const = 0;
};

// An opacity change of one layer or folder. The stack merges consecutive changes of the same
// node into one step (see UndoStack::pushAndApply).
class OpacityChange : public UndoableOperation {
public:
    // The layer or folder whose opacity changes.
    virtual QUuid nodeID() const = 0;
    // One change of the same node from earlier's old value to this one's new value.
    virtual std::unique_ptr<OpacityChange> merged(const OpacityChange& earlier) const = 0;
    // Writes the new value into the node: the forward action that pushAndApply runs.
    virtual void applyNewValue() = 0;
};

}  // namespace velvik
