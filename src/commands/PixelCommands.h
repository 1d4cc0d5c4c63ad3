#pragma once

#include <QString>

#include <optional>

#include "gpu/Geometry.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Fill, clear and invert of the selected layer's pixels, or of its mask when the layer's
// isMaskSelected is set and it has a mask. Main thread; every GPU step waits for completion.
//
// Each command either changes nothing (no selected node, a folder selected, a layer without a
// texture, a snapshot that cannot be taken, a fill that cannot run) or changes the target's
// pixels and records exactly one undo operation, marks the layer's thumbnails dirty and sets
// the document's isDirty and needsCompositing. A layer's lock and visibility are not looked at.
// A fill and an invert of a layer's pixels write their result into a new texture
// (memory the device keeps from an earlier texture or snapshot, where it has some) that
// replaces the layer's texture, and the old texture becomes the undo snapshot as it is; masks,
// and those commands when no texture can be had, change the texture in place.
// The document must be held by a std::shared_ptr; the context must outlive its undo history.

// The grey value a colour paints into a mask: ((0.299 r + 0.587 g) + 0.114 b) x a, in floats.
float maskGreyValue(gpu::Rgba color);

// Paints color (unpremultiplied sRGB, 0...1) into the document's selection when it has one
// (hasSelection), else over the whole layer; a mask receives the colour's grey value. Recorded
// under actionName, "Fill" when none is given.
void fill(Document& document, gpu::Rgba color, const std::optional<QString>& actionName,
          const gpu::GpuContext& context);

// A fill recorded as "Clear": transparent black into a layer, opaque white (1.0) into a mask.
void clear(Document& document, const gpu::GpuContext& context);

// Inverts the layer's colours within the selection, or everywhere when there is none; a
// selected mask is inverted everywhere, whatever the selection. Recorded as "Invert".
void invert(Document& document, const gpu::GpuContext& context);

}  // namespace velvik
