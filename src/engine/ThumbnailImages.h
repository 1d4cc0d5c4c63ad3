#pragma once

#include <QImage>

#include <optional>
#include <vector>

#include "engine/ThumbnailSampling.h"
#include "gpu/ColorModes.h"

namespace velvik {

// Turns gathered samples into thumbnail images: QImage::Format_RGBA8888 of the samples' size,
// alpha always 255, with a device pixel ratio of 2 (so they measure half their pixel size in
// points). Pure functions of their arguments: safe on any thread.
//
// Source values become 8-bit numbers per format: RG8Unorm grey and alpha bytes; RG16Unorm the
// high bytes; RGBA8Unorm the bytes; RGBA16Float and R16Float each value times 255, truncated,
// clamped to 0...255 (NaN gives 0). Pixels are stored premultiplied, so a colour value is
// already weighted by its alpha.

// The colour over a checkerboard of 6-pixel cells, 230 and 179 (230 at the top left): a
// transparent pixel shows the cell, an opaque one its colour, others colour + (1 - alpha) x
// cell. Grey counts as red, green and blue alike. None for a format that is not one of the
// four layer formats, or when the image cannot be allocated.
std::optional<QImage> renderLayerThumbnail(const ThumbnailSamples& samples);

// A mask (R16Float) as grey, no checkerboard. None for another format; a null image when the
// image cannot be allocated.
std::optional<QImage> renderMaskThumbnail(const ThumbnailSamples& samples);

// One grey image per colour channel, alpha ignored: red, green, blue of an RGBA8Unorm or
// RGBA16Float source in the RGB modes; the grey channel of an RG8Unorm or RG16Unorm source in
// the grey modes, and of an RGBA source there (the composite of a grey document, whose
// channels are all equal) its first channel. Any other format gives an empty list; an image
// that cannot be allocated gives an absent entry.
std::vector<std::optional<QImage>> renderChannelThumbnails(const ThumbnailSamples& samples,
                                                           ColorMode mode);

}  // namespace velvik
