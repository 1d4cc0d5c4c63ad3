#pragma once

#include <QString>

#include <cstdint>

#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Image > Crop: cuts the canvas to the bounding rectangle of the selected pixels (see
// cropCanvas), recorded as "Crop". False, silently and with nothing changed, when the
// document has no selection, its hasSelection is false, no pixel is selected or the
// rectangle is the whole canvas; false with *failureMessage set when the cut failed.
bool cropToSelection(Document& document, const gpu::GpuContext& context,
                     QString* failureMessage = nullptr);

// Image > Trim: cuts the canvas to the part of the flattened image (as last composited) that
// differs from its uniform edge colour, recorded as "Trim"; hidden layers are cut alike.
// False when nothing was trimmed, for the caller to beep: no composited texture, no trim
// bounds (no edge colour qualifies, or every pixel has it) or bounds that are the whole
// canvas. Also false, with *failureMessage set, when the cut failed.
bool trim(Document& document, const gpu::GpuContext& context, QString* failureMessage = nullptr);

// Cuts every layer texture and layer mask to the rectangle (canvas pixels, origin top-left),
// so that new pixel (i, j) is old pixel (x + i, y + j); masks get fresh ids and keep their
// enabled flags. Sets the canvas size to the rectangle's, recreates the display textures,
// leaves an empty selection of the new size (none when its texture cannot be created), marks
// every layer's thumbnails dirty, pushes a CropOperation named actionName and sets isDirty
// and needsCompositing.
//
// Returns whether the document was cut. False with nothing changed and nothing recorded when
// the rectangle is the whole canvas, when it is empty or not wholly inside the canvas
// (refused), and when a texture, copy or undo snapshot fails (*failureMessage, when given,
// receives Document::kLayerTextureFailure or kDisplayTextureFailure).
bool cropCanvas(Document& document, std::int64_t x, std::int64_t y, std::int64_t width,
                std::int64_t height, const QString& actionName, const gpu::GpuContext& context,
                QString* failureMessage = nullptr);

}  // namespace velvik
