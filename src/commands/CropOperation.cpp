/*
 * Undo and redo are the same call to restoreCanvasChange with opposite sides of one stored record,
 * so the operation itself keeps no notion of which side is current.
 */
#include "commands/CropOperation.h"

namespace velvik {

CropOperation::CropOperation(QString actionName, std::weak_ptr<Document> document,
                             CanvasChangeRecord record, const gpu::GpuContext& context)
    : actionName_(std::move(actionName)),
      document_(std::move(document)),
      record_(std::move(record)),
      context_(context) {}

UndoStepResult CropOperation::redo() {
    return restoreCanvasChange(document_, record_, CanvasChangeSide::after, context_);
}

UndoStepResult CropOperation::undo() {
    return restoreCanvasChange(document_, record_, CanvasChangeSide::before, context_);
}

// Asked of the record each time rather than cached, since the cost can change until it is settled.
std::int64_t CropOperation::memoryCost() const {
    return record_.memoryCost();
}

bool CropOperation::memoryCostSettled() const {
    return record_.memoryCostSettled();
}

}  // namespace velvik
