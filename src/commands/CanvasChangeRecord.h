#pragma once

#include <cstdint>
#include <memory>

#include "commands/LayerSnapshotList.h"
#include "engine/UndoableOperation.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// What the undo record of a change of canvas size (crop, trim, canvas size, image size) keeps:
// both sizes, the colour mode then (it fixes the format of rebuilt layer textures) and
// whole-texture snapshots of every layer texture and layer mask on both sides, each list in
// the order of the layer walk and keyed by layer id. The after side is what the document holds
// when the record is made, so its lists stay empty until the first undo captures them from
// the textures and masks that undo replaces.
struct CanvasChangeRecord {
    std::int64_t oldWidth = 0;
    std::int64_t oldHeight = 0;
    std::int64_t newWidth = 0;
    std::int64_t newHeight = 0;
    ColorMode colorMode = ColorMode::rgb8;
    LayerSnapshotList beforeSnapshots;
    LayerSnapshotList afterSnapshots;
    LayerSnapshotList beforeMaskSnapshots;
    LayerSnapshotList afterMaskSnapshots;
    bool afterCaptured = false;  // whether the two after lists have been captured

    // The bytes the four lists' snapshots hold now.
    std::int64_t memoryCost() const;
    // Whether no snapshot of the record is still being compressed.
    bool memoryCostSettled() const;
};

enum class CanvasChangeSide { before, after };

// Puts one side of the change back into the document, if it still exists: the canvas size,
// every recorded layer texture and mask (new textures, masks with fresh ids keeping the
// enabled flags they replace), new display textures and a new empty selection of that size
// (none when its texture cannot be created). When a layer texture or mask cannot be rebuilt,
// or the display textures cannot be created, nothing of the document changes and the step
// fails with Document::kLayerTextureFailure or kDisplayTextureFailure. A document that is gone
// is no failure. Restoring the before side captures the after side first when it has not
// been yet; the after side cannot be restored before that. Sets neither isDirty nor
// needsCompositing.
UndoStepResult restoreCanvasChange(const std::weak_ptr<Document>& document,
                                   CanvasChangeRecord& record, CanvasChangeSide side,
                                   const gpu::GpuContext& context);

}  // namespace velvik
