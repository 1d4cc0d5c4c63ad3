#pragma once

#include <cstdint>

#include "gpu/GpuContext.h"

namespace velvik {

class Document;
class Layer;
class LayerMask;

// The commands that change a document's selection. Each records its change as one
// SelectionChangeOperation under its own action name; when that record cannot be made (its
// snapshot fails) the change is made unrecorded. A change whose mask cannot be written (the
// device refuses the work) changes nothing and records nothing. None sets isDirty or
// needsCompositing or marks a thumbnail: the canvas draws the selection outline from the mask.
// Main thread only; every device step waits for completion.
//
// The commands that need a selection object create an empty one of canvas size when the
// document has none; when its mask cannot be created, nothing happens.

// "Select All": everything selected, full selection.
void selectAll(Document& document, const gpu::GpuContext& context);

// "Deselect": nothing selected. Records nothing when nothing is selected.
void deselect(Document& document, const gpu::GpuContext& context);

// "Invert Selection": each mask value v becomes 1 - v; full becomes none and none full.
// Nothing when the document has never had a selection object.
void invertSelection(Document& document, const gpu::GpuContext& context);

// "Select Layer Transparency": the layer's alpha becomes the selection, which then counts as
// partial (even for a wholly transparent layer). Nothing for a layer without a texture.
void selectLayerTransparency(Document& document, const Layer& layer,
                             const gpu::GpuContext& context);

// "Select Channel": one channel of the composited image becomes the selection, which then
// counts as partial. channel is the channel list's index (0, 1, 2 red, green, blue; 3 and
// above the composite's luma); a negative one is refused. Nothing when the document has no
// composited texture.
void selectChannel(Document& document, std::int32_t channel, const gpu::GpuContext& context);

// "Select Mask": the layer mask's pixels become the selection, which then counts as partial.
// A mask of another size than the selection copies nothing, but the flags still become
// partial and the change is recorded.
void selectMask(Document& document, const LayerMask& mask, const gpu::GpuContext& context);

}  // namespace velvik
