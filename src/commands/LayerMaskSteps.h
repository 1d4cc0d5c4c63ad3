#pragma once

#include <cstdint>
#include <memory>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;
class Layer;
class LayerMask;

// The steps that give a layer its mask and take it away again, shared by the mask commands and
// their undo operations so that a command and the redo of its record leave the same state.
// Main thread only.

// Sets the layer's mask, renders its mask thumbnail at once (left dirty when the render fails),
// posts "thumbnailsDidUpdate" and sets the document's isDirty.
void attachMask(Layer& layer, std::shared_ptr<LayerMask> mask, Document& document);

// Takes the layer's mask away with its thumbnail (marked dirty), unselects the mask (which
// posts "activeLayerChanged" when it was selected), posts "thumbnailsDidUpdate" and sets the
// document's isDirty.
void detachMask(Layer& layer, Document& document);

// Bakes mask into the layer's pixels (each pixel scaled by its mask value) and waits. False,
// with the pixels unchanged, when the work could not run or the sizes differ.
bool bakeMask(gpu::Texture& layerTexture, gpu::Texture& maskTexture, ColorMode colorMode,
              const gpu::GpuContext& context);

// The bytes a mask record counts for the mask it keeps alive: its texture's width x height x 2.
std::int64_t maskMemoryCost(const LayerMask& mask);

}  // namespace velvik
