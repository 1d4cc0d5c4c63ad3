#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "commands/LayerSnapshotList.h"
#include "engine/UndoableOperation.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// The undo record of a colour-mode conversion ("Change Color Mode"): whole-texture snapshots
// of every layer texture before (old mode's format) and after (new mode's format). Undo and
// redo write those exact bytes back into new textures; they never convert again. The after
// side is what the document holds when the record is made, so it is snapshotted only at the
// first undo, by adopting the textures that undo replaces. Masks and the selection are
// single-channel in every mode and are not recorded.
//
// Holds the document weakly and does nothing once it is gone. The context must outlive the
// operation. Main thread only.
class ChangeColorModeOperation final : public UndoableOperation {
public:
    ChangeColorModeOperation(std::weak_ptr<Document> document, ColorMode oldColorMode,
                             ColorMode newColorMode, std::int64_t canvasWidth,
                             std::int64_t canvasHeight, LayerSnapshotList beforeSnapshots,
                             const gpu::GpuContext& context);

    QString actionName() const override;
    // Puts the converted pixels back and sets the new mode. When a texture cannot be
    // rebuilt (or the record has never been undone, so has no after side), nothing of the
    // document changes.
    UndoStepResult redo() override;
    // Puts the original pixels back and sets the old mode, capturing the after side first
    // when it has not been yet; all or nothing as redo.
    UndoStepResult undo() override;
    // The bytes the snapshots hold now.
    std::int64_t memoryCost() const override;
    bool memoryCostSettled() const override;

    const LayerSnapshotList& beforeSnapshots() const { return beforeSnapshots_; }
    // Empty until the first undo.
    const LayerSnapshotList& afterSnapshots() const { return afterSnapshots_; }

private:
    // outgoing, when given, receives snapshots of the textures the step replaces.
    UndoStepResult rebuildLayerTextures(const LayerSnapshotList& snapshots, ColorMode mode,
                                        LayerSnapshotList* outgoing);

    const std::weak_ptr<Document> document_;
    const ColorMode oldColorMode_;
    const ColorMode newColorMode_;
    const std::int64_t canvasWidth_;
    const std::int64_t canvasHeight_;
    const LayerSnapshotList beforeSnapshots_;
    LayerSnapshotList afterSnapshots_;
    bool afterCaptured_ = false;
    const gpu::GpuContext& context_;
};

}  // namespace velvik
