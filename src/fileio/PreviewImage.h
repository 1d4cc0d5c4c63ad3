#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// The size of a preview of a width x height image whose longer side is at most maxSide:
// s = min(maxSide / width, maxSide / height, 1) in double precision (never enlarged), each
// side trunc(s x side) (toward zero, not rounded) and at least 1.
QSize previewSize(std::int64_t width, std::int64_t height, std::int64_t maxSide);

// A PNG of the composite at previewSize. An image that keeps its size is the PNG that
// encodeImage gives, unchanged; a smaller one is scaled to exactly that size with a
// high-quality filter. None when there is no composite or a step fails.
std::optional<QByteArray> makePreviewPNG(gpu::Texture* composite, ColorMode colorMode,
                                         std::int64_t maxSide, const gpu::GpuContext& context);

}  // namespace velvik::fileio
