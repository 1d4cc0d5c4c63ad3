#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "engine/TextureSnapshot.h"
#include "engine/UndoableOperation.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;
class Layer;
class LayerMask;

// Undo record of "Apply Layer Mask": the layer, the mask that was baked into its pixels and
// taken away, a snapshot of the pixels from before, and the colour mode and context the bake
// used. Holds the document weakly; every step does nothing once the document is gone.
class ApplyLayerMaskOperation final : public UndoableOperation {
public:
    // layer, mask and beforeSnapshot must not be null; context must outlive the operation.
    ApplyLayerMaskOperation(Document& document, std::shared_ptr<Layer> layer,
                            std::shared_ptr<LayerMask> mask, TextureSnapshotPtr beforeSnapshot,
                            ColorMode colorMode, const gpu::GpuContext& context);

    const TextureSnapshotPtr& beforeSnapshot() const { return beforeSnapshot_; }

    QString actionName() const override;
    // Bakes the layer's mask into its current pixels again and takes the mask away, keeping it
    // for undo (a canvas size step may have renewed the mask object). When the bake cannot run
    // the mask stays, so that its effect is never lost.
    UndoStepResult redo() override;
    // Writes the pixels from before back and gives the layer its mask back, unselected.
    UndoStepResult undo() override;
    // The snapshot's stored bytes (compressed size once compressed) plus the mask texture's
    // width x height x 2.
    std::int64_t memoryCost() const override;
    bool memoryCostSettled() const override;

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<Layer> layer_;
    std::shared_ptr<LayerMask> mask_;
    TextureSnapshotPtr beforeSnapshot_;
    ColorMode colorMode_;
    const gpu::GpuContext& context_;
};

}  // namespace velvik
