#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "commands/CanvasChangeRecord.h"
#include "engine/UndoableOperation.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// The undo record of a crop or trim (named "Crop" or "Trim"): the canvas size on both sides and
// whole-texture snapshots of every layer and mask before and after. Undo and redo rebuild
// every recorded texture and mask at that side's size from the snapshots (masks get fresh
// ids and keep the enabled flags they replace), recreate the display textures and leave an
// empty selection; the selection before the change is not restored.
//
// Holds the document weakly and does nothing once it is gone. The context must outlive the
// operation. Main thread only.
class CropOperation final : public UndoableOperation {
public:
    CropOperation(QString actionName, std::weak_ptr<Document> document, CanvasChangeRecord record,
                  const gpu::GpuContext& context);

    QString actionName() const override { return actionName_; }
    // The side after the change; when a texture or mask cannot be rebuilt, nothing of the
    // document changes.
    UndoStepResult redo() override;
    // The side before the change; all or nothing as redo.
    UndoStepResult undo() override;
    // The bytes the four snapshot lists hold now.
    std::int64_t memoryCost() const override;
    bool memoryCostSettled() const override;

    const CanvasChangeRecord& record() const { return record_; }

private:
    const QString actionName_;
    const std::weak_ptr<Document> document_;
    CanvasChangeRecord record_;
    const gpu::GpuContext& context_;
};

}  // namespace velvik
