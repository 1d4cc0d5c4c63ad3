#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/UndoableOperation.h"

namespace velvik {

// A document's undo history, in memory only. Owns its operations (oldest first); those up to
// currentIndex are done, the rest are the redo tail. Every push drops the redo tail and then
// trims the history to maxOperations and, keeping at least the newest, to memoryBudget bytes.
// An operation whose snapshots are still being compressed counts nothing towards the budget
// yet (its raw size would throw history away for bytes about to be freed); the stack trims
// again once the compressions have landed, so the budget holds for the real sizes. That later
// trim drops only operations that are done (the next push, which drops the redo tail, trims
// the rest).
// Main thread only; the three counts compare, the operation list always reports. Every
// signal is sent with the stack consistent: currentIndex is valid for the operations.
class UndoStack : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t kDefaultMemoryBudget = 500LL * 1024 * 1024;
    static constexpr std::int64_t kDefaultMaxOperations = 100;

    UndoStack();

    std::int64_t memoryBudget() const { return memoryBudget_; }
    void setMemoryBudget(std::int64_t bytes);
    std::int64_t maxOperations() const { return maxOperations_; }
    void setMaxOperations(std::int64_t count);
    // The index of the last done operation; -1 when none is.
    std::int64_t currentIndex() const { return currentIndex_; }
    const std::vector<std::unique_ptr<UndoableOperation>>& operations() const {
        return operations_;
    }

    // Drops the redo tail now, as the next push does. A change that replaces a whole texture
    // calls it when no replacement can be had otherwise, so that the textures of the undone
    // steps are the memory the replacement takes.
    void dropRedoTail();
    // Records an operation whose change has already been made.
    void push(std::unique_ptr<UndoableOperation> operation);
    // Records an operation whose change has not been made yet, then runs action (its forward
    // change), then trims.
    void pushAndApply(std::unique_ptr<UndoableOperation> operation,
                      const std::function<void()>& action);
    // As above for an opacity change, whose forward action is applyNewValue(). When the last
    // recorded operation (after the redo tail is dropped) is an opacity change of the same
    // node, the two become one step from the older old value to the new new value.
    void pushAndApply(std::unique_ptr<OpacityChange> operation);

    // Steps back (forward) by one operation; nothing (and done) when there is none. When the
    // operation's step fails, currentIndex stays where it was and the failure is returned.
    UndoStepResult undo();
    UndoStepResult redo();

    // The name of the operation undo() (redo()) would run next, or none.
    std::optional<QString> undoActionName() const;
    std::optional<QString> redoActionName() const;
    // The Edit menu's item titles: "Undo " / "Redo " and the action name, or "Undo" / "Redo".
    QString undoMenuTitle() const;
    QString redoMenuTitle() const;

    // The sum of memoryCost over all operations.
    std::int64_t totalMemoryCost() const;
    // Whether an operation's cost is still waiting for its compression; the stack then trims
    // again shortly.
    bool waitsForSettledCosts() const { return settleCheck_.isActive(); }

Q_SIGNALS:
    void memoryBudgetChanged();
    void maxOperationsChanged();
    void currentIndexChanged();
    void operationsChanged();

private:
    std::int64_t count() const { return static_cast<std::int64_t>(operations_.size()); }
    void setCurrentIndex(std::int64_t index);
    void append(std::unique_ptr<UndoableOperation> operation);
    // Tells observers that the list changed, and the index when it moved from oldIndex; both
    // are already stored.
    void reportListChange(std::int64_t oldIndex);
    void trimToLimits();
    // The number of oldest operations the limits drop; sets pending when an operation kept
    // is not settled yet.
    std::int64_t countToTrim(bool& pending) const;

    std::int64_t memoryBudget_ = kDefaultMemoryBudget;
    std::int64_t maxOperations_ = kDefaultMaxOperations;
    std::int64_t currentIndex_ = -1;
    std::vector<std::unique_ptr<UndoableOperation>> operations_;
    // Runs trimToLimits again while some kept operation's cost is not settled.
    QTimer settleCheck_;
};

}  // namespace velvik
