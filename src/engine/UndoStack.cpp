#include "engine/UndoStack.h"

#include <algorithm>

#include "engine/Observable.h"

namespace velvik {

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
    Q_EMIT operationsChanged();
    setCurrentIndex(count() - 1);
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

void UndoStack::trimToLimits() {
    const std::int64_t before = count();
    std::int64_t removed = 0;
    while (count() - removed > maxOperations_)
        ++removed;
    std::int64_t total = 0;
    for (std::int64_t i = removed; i < count(); ++i)
        total += operations_[i]->memoryCost();
    // The newest operation stays, however large it is.
    while (total > memoryBudget_ && count() - removed >= 2) {
        total -= operations_[removed]->memoryCost();
        ++removed;
    }
    if (removed == 0)
        return;
    operations_.erase(operations_.begin(), operations_.begin() + removed);
    Q_EMIT operationsChanged();
    setCurrentIndex(std::max<std::int64_t>(currentIndex_ - (before - count()), -1));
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
