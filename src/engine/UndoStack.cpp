#include "engine/UndoStack.h"

#include <algorithm>
#include <utility>

#include "engine/Observable.h"

namespace velvik {

namespace {
// Compressing a large snapshot takes a fraction of a second; checking the costs again this
// often keeps the budget close behind without a callback from the compressing thread.
constexpr int kSettleCheckMilliseconds = 100;
}  // namespace

UndoStack::UndoStack() {
    settleCheck_.setSingleShot(true);
    settleCheck_.setInterval(kSettleCheckMilliseconds);
    connect(&settleCheck_, &QTimer::timeout, this, &UndoStack::trimToLimits);
}

void UndoStack::setMemoryBudget(std::int64_t bytes) {
    storeCompared(this, memoryBudget_, bytes, &UndoStack::memoryBudgetChanged);
}

void UndoStack::setMaxOperations(std::int64_t count) {
    storeCompared(this, maxOperations_, count, &UndoStack::maxOperationsChanged);
}

void UndoStack::setCurrentIndex(std::int64_t index) {
    storeCompared(this, currentIndex_, index, &UndoStack::currentIndexChanged);
}

void UndoStack::dropRedoTail() {
    if (currentIndex_ >= count() - 1)
        return;
    operations_.erase(operations_.begin() + (currentIndex_ + 1), operations_.end());
    Q_EMIT operationsChanged();
}

void UndoStack::append(std::unique_ptr<UndoableOperation> operation) {
    operations_.push_back(std::move(operation));
    const std::int64_t oldIndex = std::exchange(currentIndex_, count() - 1);
    reportListChange(oldIndex);
}

void UndoStack::reportListChange(std::int64_t oldIndex) {
    Q_EMIT operationsChanged();
    if (currentIndex_ != oldIndex)
        Q_EMIT currentIndexChanged();
}

void UndoStack::push(std::unique_ptr<UndoableOperation> operation) {
    if (!operation)
        return;
    dropRedoTail();
    append(std::move(operation));
    trimToLimits();
}

void UndoStack::pushAndApply(std::unique_ptr<UndoableOperation> operation,
                             const std::function<void()>& action) {
    if (!operation)
        return;
    dropRedoTail();
    append(std::move(operation));
    if (action)
        action();
    trimToLimits();
}

void UndoStack::pushAndApply(std::unique_ptr<OpacityChange> operation) {
    if (!operation)
        return;
    dropRedoTail();
    OpacityChange* recorded = operation.get();
    auto* last =
        operations_.empty() ? nullptr : dynamic_cast<OpacityChange*>(operations_.back().get());
    if (last != nullptr && last->nodeID() == operation->nodeID()) {
        // The merged step takes the place of the older one, which currentIndex designates.
        std::unique_ptr<OpacityChange> merged = operation->merged(*last);
        recorded = merged.get();
        operations_.back() = std::move(merged);
        Q_EMIT operationsChanged();
    } else {
        append(std::move(operation));
    }
    recorded->applyNewValue();
    trimToLimits();
}

std::int64_t UndoStack::countToTrim(bool& pending) const {
    std::int64_t removed = std::max<std::int64_t>(count() - maxOperations_, 0);
    // Settledness is read before the cost: a compression landing in between only makes the
    // cost smaller than the one counted.
    std::vector<std::int64_t> costs;
    costs.reserve(static_cast<std::size_t>(count() - removed));
    std::int64_t total = 0;
    pending = false;
    for (std::int64_t i = removed; i < count(); ++i) {
        const UndoableOperation& operation = *operations_[static_cast<std::size_t>(i)];
        const bool settled = operation.memoryCostSettled();
        pending = pending || !settled;
        costs.push_back(settled ? operation.memoryCost() : 0);
        total += costs.back();
    }
    // The newest operation stays, however large it is. Only done operations go: the costs may
    // land after some steps were undone, and an undone step dropped would leave the steps
    // after it to be redone on a document without its change. The redo steps kept go with the
    // next push.
    for (std::size_t oldest = 0;
         total > memoryBudget_ && count() - removed >= 2 && removed <= currentIndex_; ++oldest) {
        total -= costs[oldest];
        ++removed;
    }
    return removed;
}

void UndoStack::trimToLimits() {
    bool pending = false;
    const std::int64_t removed = countToTrim(pending);
    if (pending)
        settleCheck_.start();
    else
        settleCheck_.stop();
    if (removed == 0)
        return;
    // The index is corrected before anyone hears of the change: an observer reading the
    // stack (the Edit menu's titles) must find it consistent.
    operations_.erase(operations_.begin(), operations_.begin() + removed);
    const std::int64_t oldIndex =
        std::exchange(currentIndex_, std::max<std::int64_t>(currentIndex_ - removed, -1));
    reportListChange(oldIndex);
}

UndoStepResult UndoStack::undo() {
    if (currentIndex_ < 0)
        return UndoStepResult::done();
    // A step that did not run keeps the index, so the menu still offers it and the steps
    // before it are not skipped silently.
    UndoStepResult result = operations_[currentIndex_]->undo();
    if (result)
        setCurrentIndex(currentIndex_ - 1);
    return result;
}

UndoStepResult UndoStack::redo() {
    if (currentIndex_ >= count() - 1)
        return UndoStepResult::done();
    UndoStepResult result = operations_[currentIndex_ + 1]->redo();
    if (result)
        setCurrentIndex(currentIndex_ + 1);
    return result;
}

std::optional<QString> UndoStack::undoActionName() const {
    if (currentIndex_ < 0)
        return std::nullopt;
    return operations_[currentIndex_]->actionName();
}

std::optional<QString> UndoStack::redoActionName() const {
    if (currentIndex_ >= count() - 1)
        return std::nullopt;
    return operations_[currentIndex_ + 1]->actionName();
}

QString UndoStack::undoMenuTitle() const {
    const std::optional<QString> name = undoActionName();
    return name ? QStringLiteral("Undo ") + *name : QStringLiteral("Undo");
}

QString UndoStack::redoMenuTitle() const {
    const std::optional<QString> name = redoActionName();
    return name ? QStringLiteral("Redo ") + *name : QStringLiteral("Redo");
}

std::int64_t UndoStack::totalMemoryCost() const {
    std::int64_t total = 0;
    for (const auto& operation : operations_)
        total += operation->memoryCost();
    return total;
}

}  // namespace velvik
