#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace velvik {

// The outcome of one undo or redo step. A step that fails leaves its document as it was and
// carries the text to tell the user (the failing step's own message, such as "Failed to create
// layer texture").
struct UndoStepResult {
    static UndoStepResult done() { return {}; }
    static UndoStepResult failed(QString message) { return UndoStepResult{std::move(message)}; }

    bool ok() const { return !failureMessage.has_value(); }
    explicit operator bool() const { return ok(); }

    std::optional<QString> failureMessage;  // none when the step ran
};

// One undoable change of a document, recorded on its UndoStack. Implementations hold their
// document weakly and do nothing when it is gone (which is no failure). A step that cannot
// run (a texture or a copy fails) changes nothing and says so in its result, so that the
// stack keeps its place and the user can be told.
class UndoableOperation {
public:
    virtual ~UndoableOperation() = default;

    // The name of the change shown in the Edit menu ("Fill", "Opacity", ...).
    virtual QString actionName() const = 0;
    // Puts the after-state back.
    virtual UndoStepResult redo() = 0;
    // Puts the before-state back.
    virtual UndoStepResult undo() = 0;
    // The bytes the operation keeps alive, for the stack's budget; it may shrink over time as
    // held snapshots are compressed.
    virtual std::int64_t memoryCost() const = 0;
    // False while a snapshot the operation holds is still being compressed, so that
    // memoryCost is its raw size for now and will soon shrink. Once true it stays true. Any
    // thread may finish a compression, so this is read before memoryCost.
    virtual bool memoryCostSettled() const { return true; }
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
