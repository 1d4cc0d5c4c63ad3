/*
 * Turns a panel's edit of a node into an operation object that holds the old and the new value. A
 * recorded edit is pushed on the document's undo stack and then marks the document dirty; where
 * the caller passes a new value, an unchanged one ends the function first. writeVisibility and
 * previewOpacity run a temporary operation that the stack never sees, so their callers must follow
 * with recordVisibilityPaint or commitOpacity to make the change undoable.
 */
#include "panels/NodeEdits.h"

#include <memory>

#include "engine/Document.h"
#include "panels/NodeProperties.h"

namespace velvik::panels {

std::optional<bool> writeVisibility(Document& document, const LayerNode& node, bool visible) {
    const bool oldValue = nodeIsVisible(node);
    if (oldValue == visible)
        return std::nullopt;
    VisibilityChangeOperation(document, node.id(), oldValue, visible).redo();
    return oldValue;
}

void recordVisibilityPaint(Document& document,
                           std::vector<BatchVisibilityChangeOperation::Change> changes,
                           bool newValue) {
    if (changes.empty())
        return;
    // The rows already show the new value: record without applying.
    document.undoStack().push(
        std::make_unique<BatchVisibilityChangeOperation>(document, std::move(changes), newValue));
    document.setIsDirty(true);
}

void toggleLock(Document& document, const LayerNode& node) {
    const bool oldValue = nodeIsLocked(node);
    auto operation =
        std::make_unique<LockChangeOperation>(document, node.id(), oldValue, !oldValue);
    // Taken before std::move empties the unique_ptr: the callback needs the operation after the
    // stack has become its owner.
    LockChangeOperation* record = operation.get();
    document.undoStack().pushAndApply(std::move(operation), [record] { record->redo(); });
    document.setIsDirty(true);
}

bool renameNode(Document& document, const LayerNode& node, const QString& newName) {
    const QString oldName = nodeName(node);
    if (newName.isEmpty() || newName == oldName)
        return false;
    auto operation = std::make_unique<NameChangeOperation>(document, node.id(), oldName, newName);
    NameChangeOperation* record = operation.get();
    document.undoStack().pushAndApply(std::move(operation), [record] { record->redo(); });
    document.setIsDirty(true);
    return true;
}

void previewOpacity(Document& document, const QUuid& nodeID, float oldValue, float value) {
    OpacityChangeOperation(document, nodeID, oldValue, value).applyNewValue();
}

void commitOpacity(Document& document, const QUuid& nodeID, float startValue, float endValue) {
    if (startValue == endValue)
        return;
    // Unlike the lock, name and blend mode edits, this passes no callback: previewOpacity has
    // already written the value to the node during the edit, so there is nothing left to apply.
    document.undoStack().pushAndApply(
        std::make_unique<OpacityChangeOperation>(document, nodeID, startValue, endValue));
    document.setIsDirty(true);
}

void changeBlendMode(Document& document, const QUuid& nodeID, BlendMode oldValue,
                     BlendMode newValue) {
    if (oldValue == newValue)
        return;
    auto operation =
        std::make_unique<BlendModeChangeOperation>(document, nodeID, oldValue, newValue);
    BlendModeChangeOperation* record = operation.get();
    document.undoStack().pushAndApply(std::move(operation), [record] { record->applyNewValue(); });
    document.setIsDirty(true);
}

}  // namespace velvik::panels
