// The document layer: the composited texture over the canvas, nearest-sampled, with the
// hidden colour channels left out.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gpu/CanvasRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/CanvasPlacement.h"
#include "gpu/kernels/HalfBits.h"
#include "gpu/kernels/RenderFragments.h"

namespace velvik::gpu::render {
namespace {

// How the visible channels are shown, decided once per span.
enum class ChannelView {
    all,     // the picture as it is
    single,  // one channel, shown as grey
    subset,  // the hidden channels are 0
};

// Turns the visibility flags into one of three views, so that apply tests the view once per call
// and not per pixel. Alpha has no flag and passes through unchanged.
struct ChannelFilter {
    ChannelView view = ChannelView::all;
    int single = 0;
    float keep[3] = {1, 1, 1};

    // single ends as the last visible channel, which apply reads only when exactly one is shown.
    // Flags {0, 1, 0} give the single view of channel 1 and {1, 1, 0} the subset view. With {0, 0,
    // 0} the view is subset too, and all three factors are 0.
    explicit ChannelFilter(const std::array<std::int32_t, 3>& visibility) {
        int shown = 0;
        for (int c = 0; c < 3; ++c) {
            keep[c] = visibility[static_cast<std::size_t>(c)] != 0 ? 1.0f : 0.0f;
            if (keep[c] != 0.0f) {
                ++shown;
                single = c;
            }
        }
        view = shown == 3   ? ChannelView::all
               : shown == 1 ? ChannelView::single
                            : ChannelView::subset;
    }

    // Works in place on count RGBA pixels; the view of all channels matches neither branch and
    // costs nothing.
    void apply(float* pixels, std::int64_t count) const {
        if (view == ChannelView::single) {
            const int c = single;
            for (std::int64_t i = 0; i < count; ++i) {
                const float v = pixels[4 * i + c];
                pixels[4 * i] = v;
                pixels[4 * i + 1] = v;
                pixels[4 * i + 2] = v;
            }
        } else if (view == ChannelView::subset) {
            const float r = keep[0], g = keep[1], b = keep[2];
            for (std::int64_t i = 0; i < count; ++i) {
                pixels[4 * i] *= r;
                pixels[4 * i + 1] *= g;
                pixels[4 * i + 2] *= b;
            }
        }
    }
};

// Gathers the chosen texels first, eight bytes each, then converts them in a plain run over
// contiguous halves. The scratch array limits count to kRowChunkPixels. A column may occur more
// than once, as when the canvas is magnified.
void sampleRgba16Float(const std::byte* row, const std::int32_t* columns, std::int64_t count,
                       float* out) {
    std::uint16_t halves[4 * kRowChunkPixels];
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(halves + 4 * i, row + 8 * static_cast<std::size_t>(columns[i]), 8);
    for (std::int64_t i = 0; i < 4 * count; ++i)
        out[i] = halfBitsToFloat(halves[i]);
}

// The same two steps for four-byte texels; a byte of 51 becomes about 0.2.
void sampleRgba8(const std::byte* row, const std::int32_t* columns, std::int64_t count,
                 float* out) {
    std::uint8_t bytes[4 * kRowChunkPixels];
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(bytes + 4 * i, row + 4 * static_cast<std::size_t>(columns[i]), 4);
    for (std::int64_t i = 0; i < 4 * count; ++i)
        out[i] = static_cast<float>(bytes[i]) * (1.0f / 255.0f);
}

}  // namespace

void documentFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                            std::int64_t x1, float* out) {
    // Done before any early return, so that pixels outside the canvas columns, or the whole span
    // when nothing can be drawn, are left cleared and not uninitialised.
    clearPixels(out, x1 - x0);
    const Texture* texture = args.textures[0];
    if (texture == nullptr || (texture->pixelFormat() != PixelFormat::RGBA16Float &&
                               texture->pixelFormat() != PixelFormat::RGBA8Unorm)) {
        return;
    }
    const auto record = args.record<DocumentFragmentRecord>(0);
    const CanvasPlacement place = placeCanvas(record.uniforms, args.targetWidth, args.targetHeight);
    const auto [begin, end] = canvasColumns(place, y, x0, x1);
    if (begin >= end)
        return;
    // A texture of part of the canvas: texel coordinates are (u - region) / scale.
    const bool wholeCanvas = record.regionX == 0 && record.regionY == 0 && record.regionScale == 1;
    AxisPlacement columnsAxis = place.x;
    double rowUnit = place.y.unitAt(y);
    // A scale that is zero, negative, infinite or NaN skips the whole adjustment, offset included,
    // and the canvas coordinates are used as they are.
    if (!wholeCanvas && record.regionScale > 0 && std::isfinite(record.regionScale)) {
        // The region offset shifts only the start of the axis, while the scale divides both start
        // and step. With regionX 100, scale 2, start 120 and step 0.5, the new start is 10 and the
        // step 0.25: forty pixels on, canvas 140 becomes texel 20, which is (140 - 100) / 2.
        columnsAxis.unitsPerPixel /= record.regionScale;
        columnsAxis.unitAtZero = (columnsAxis.unitAtZero - record.regionX) / record.regionScale;
        rowUnit = (rowUnit - record.regionY) / record.regionScale;
    }
    // y is fixed for the call, so one texture row serves every piece below.
    const std::int64_t textureRow = floorToPixel(rowUnit, 0, texture->height() - 1);
    const std::byte* row = texture->deviceRow(textureRow);
    const ChannelFilter filter(record.channelVisibility);
    // out begins at pixel x0, so with x0 = 10 and begin = 13 the first canvas pixel is written at
    // float 12.
    float* pixels = out + 4 * (begin - x0);
    // Spans are at most kRowChunkPixels long; the scratch is sized for that, and longer calls
    // go through it piece by piece.
    for (std::int64_t start = begin; start < end; start += kRowChunkPixels) {
        const std::int64_t count = std::min<std::int64_t>(kRowChunkPixels, end - start);
        std::int32_t columns[kRowChunkPixels];
        // Columns are derived from the piece's own start on the target, not carried over from the
        // piece before, so cutting a span into pieces does not build up rounding error.
        sampleColumns(columnsAxis, start, count, texture->width(), columns);
        float* piece = pixels + 4 * (start - begin);
        if (texture->pixelFormat() == PixelFormat::RGBA16Float) {
            sampleRgba16Float(row, columns, count, piece);
        } else {
            sampleRgba8(row, columns, count, piece);
        }
        // Runs on the floats after sampling, so both texture formats share one filter.
        filter.apply(piece, count);
    }
}

}  // namespace velvik::gpu::render
