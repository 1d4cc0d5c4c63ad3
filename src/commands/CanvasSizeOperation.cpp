/*
 * Undo record shared by canvas resizing and image scaling; each step passes the record to
 * restoreCanvasChange with the side wanted. An undo has to come before the first redo, because it
 * captures the after snapshots that redo rebuilds from.
 */
#include "commands/CanvasSizeOperation.h"

namespace velvik {

CanvasSizeOperation::CanvasSizeOperation(std::weak_ptr<Document> document,
                                         CanvasChangeRecord record, const gpu::GpuContext& context)
    : document_(std::move(document)), record_(std::move(record)), context_(context) {}

QString CanvasSizeOperation::actionName() const {
    return QStringLiteral("Canvas Size");
}

UndoStepResult CanvasSizeOperation::redo() {
    return restoreCanvasChange(document_, record_, CanvasChangeSide::after, context_);
}

UndoStepResult CanvasSizeOperation::undo() {
    return restoreCanvasChange(document_, record_, CanvasChangeSide::before, context_);
}

std::int64_t CanvasSizeOperation::memoryCost() const {
    return record_.memoryCost();
}

bool CanvasSizeOperation::memoryCostSettled() const {
    return record_.memoryCostSettled();
}

}  // namespace velvik
