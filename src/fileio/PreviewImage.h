#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// The size of a preview of a width x height image whose longer side is at most maxSide:
// s = min(maxSide / width, maxSide / height, 1) in double precision (never enlarged), each
// side trunc(s x side) (toward zero, not rounded) and at least 1.
QSize previewSize(std::int64_t width, std::int64_t height, std::int64_t maxSide);

// Fills band (the composite's width and format) with the composite's rows from top on, as many
// as the band has. False when it cannot.
using CompositeBand = std::function<bool(gpu::Texture& band, std::int64_t top)>;

// How many rows of a composite width pixels wide a band holds: about 32 MB of them, so that
// a band is cheap beside a large canvas and still large enough to keep every core busy.
std::int64_t previewBandRows(std::int64_t width, gpu::PixelFormat format);

// The preview of a width x height composite of format, at previewSize, made from its rows
// bandRows at a time (the last band may be shorter): a smaller one scaled by area averaging,
// one that keeps its size the composite's pixels unchanged. A new texture of format; null when
// a band cannot be made or filled.
gpu::TexturePtr makePreviewTexture(std::int64_t width, std::int64_t height, gpu::PixelFormat format,
                                   std::int64_t maxSide, std::int64_t bandRows,
                                   const CompositeBand& fillBand, const gpu::GpuContext& context);

// The same from a whole composite texture; null when there is none.
gpu::TexturePtr makePreviewTexture(const gpu::Texture* composite, std::int64_t maxSide,
                                   const gpu::GpuContext& context);

// A preview texture (the composite's format for colorMode) as the PNG a document file stores:
// 8 bits per component, premultiplied alpha read back as encodeImage reads a composite. None
// when a step fails.
std::optional<QByteArray> encodePreviewPNG(gpu::Texture& preview, ColorMode colorMode,
                                           const gpu::GpuContext& context);

// The PNG of a whole composite at previewSize: an image that keeps its size is the PNG that
// encodeImage gives, unchanged. None when there is no composite or a step fails.
std::optional<QByteArray> makePreviewPNG(gpu::Texture* composite, ColorMode colorMode,
                                         std::int64_t maxSide, const gpu::GpuContext& context);

}  // namespace velvik::fileio
