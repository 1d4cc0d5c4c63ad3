#pragma once

#include <memory>

#include "gpu/GpuContext.h"

namespace velvik {

class Document;
class Layer;

// The commands that give a layer a mask, bake it in or take it away. Each either changes
// nothing or records one undo operation and sets isDirty and needsCompositing. The layer must
// belong to the document. Main thread only; every device step waits for completion.

// "Add Layer Mask": a new enabled mask that shows what is selected (the selection's pixels
// when something is selected, else everything), its thumbnail rendered at once and
// "thumbnailsDidUpdate" posted. The new mask is not selected. Nothing when the layer has a
// mask already or the mask cannot be made.
void addLayerMask(Document& document, const std::shared_ptr<Layer>& layer,
                  const gpu::GpuContext& context);

// "Apply Layer Mask": bakes the mask into the layer's pixels (enabled or not), takes the mask
// away (unselecting it) and marks the layer's thumbnails dirty. Nothing when the layer has no
// mask or no texture, or when the pixels cannot be snapshotted or the bake cannot run.
void applyLayerMask(Document& document, const std::shared_ptr<Layer>& layer,
                    const gpu::GpuContext& context);

// "Remove Layer Mask": takes the mask away (unselecting it); the pixels stay. Nothing when the
// layer has no mask.
void removeLayerMask(Document& document, const std::shared_ptr<Layer>& layer);

}  // namespace velvik
