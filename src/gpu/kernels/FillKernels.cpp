// clearTexture, fillWithSelection, drawCheckerboard and brushStroke.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/CoverageRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {
namespace {

// The bytes of one pixel of the given premultiplied colour in texture's format.
struct PixelPattern {
    std::byte bytes[16] = {};
    std::size_t size = 0;
};

PixelPattern patternOf(const Texture& texture, const Rgba& premultiplied) {
    PixelPattern pattern;
    const float rgba[4] = {premultiplied.r, premultiplied.g, premultiplied.b, premultiplied.a};
    colorRowFunctions(texture.pixelFormat()).store(rgba, 1, pattern.bytes);
    pattern.size = texture.bytesPerPixel();
    return pattern;
}

// Fills the span with one pixel value; full-width bands are contiguous and filled at once.
void fillSpan(Texture& texture, const PixelSpan& span, const PixelPattern& pattern) {
    if (span.empty())
        return;
    const auto width = static_cast<std::size_t>(span.x1 - span.x0);
    if (span.x0 == 0 && span.x1 == texture.width()) {
        const std::size_t count = width * static_cast<std::size_t>(span.y1 - span.y0);
        if (texture.byteSize() >= kStreamingWriteBytes) {
            streamPixels(texture.deviceRow(span.y0), count, pattern.bytes, pattern.size);
        } else {
            fillPixels(texture.deviceRow(span.y0), count, pattern.bytes, pattern.size);
        }
        return;
    }
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        fillPixels(pixelAddress(texture, span.x0, y), width, pattern.bytes, pattern.size);
    }
}

bool wantsGrey(const Texture& texture, std::uint32_t colorMode) {
    return isGreyModeValue(colorMode) || isGreyFormat(texture.pixelFormat());
}

}  // namespace

// ---- clearTexture ----

bool validateClearTexture(const KernelArgs& args) {
    return isColorAt(args, 0) && hasRecord<ClearRecord>(args, 0) &&
           isColorModeValue(args.record<ClearRecord>(0).colorMode);
}

void clearTexture(const KernelArgs& args, const GridRange& range) {
    Texture& target = *textureAt(args, 0);
    const auto record = args.record<ClearRecord>(0);
    const Rgba color = premultipliedFillColor(record.color, wantsGrey(target, record.colorMode));
    fillSpan(target, clipToTextures(range, {&target}), patternOf(target, color));
}

// ---- fillWithSelection ----

// The optional texture at index 2 to fill from instead of the layer itself: one of the layer's
// size and format, so that its bytes lie as the layer's do.
bool fillSourceValid(const KernelArgs& args) {
    const Texture* source = textureAt(args, 2);
    return source == nullptr || (sameSize(args, 0, 2) && source != textureAt(args, 0) &&
                                 source->pixelFormat() == textureAt(args, 0)->pixelFormat());
}

bool validateFillWithSelection(const KernelArgs& args) {
    return isColorAt(args, 0) && isMaskAt(args, 1) && sameSize(args, 0, 1) &&
           hasRecord<FillRecord>(args, 0) &&
           isColorModeValue(args.record<FillRecord>(0).colorMode) &&
           savedBytesBindingValid(args, *textureAt(args, 0)) && fillSourceValid(args);
}

// Each pixel moves toward the colour by its selection value: fully selected pixels take the
// colour, unselected ones keep their bytes, partly selected ones mix (premultiplied, which is
// coverage blending). Every pixel is saved first when a buffer for that is bound. With a source
// texture the layer's pixels are taken from there first, so that the layer ends as the source
// filled, every pixel written, in one pass.
void fillWithSelection(const KernelArgs& args, const GridRange& range) {
    Texture& layer = *textureAt(args, 0);
    Texture& selection = *textureAt(args, 1);
    Texture* source = textureAt(args, 2);
    const auto record = args.record<FillRecord>(0);
    const Rgba color = premultipliedFillColor(record.color, wantsGrey(layer, record.colorMode));
    const PixelPattern pattern = patternOf(layer, color);
    const MixTowardColorRow mixRow = mixTowardColorRow(layer.pixelFormat());
    const float fill[4] = {color.r, color.g, color.b, color.a};
    std::byte* saved = savedBytesBuffer(args);

    float coverage[kRowChunkPixels];
    const PixelSpan span = clipToTextures(range, {&layer, &selection});
    forEachChunk(span, [&](std::int64_t y, std::int64_t x, std::size_t count) {
        prefetchNextChunk(selection, x, y, count);
        prefetchNextChunk(layer, x, y, count);
        if (x == span.x0)
            saveRow(layer, saved, span, y);
        const CoverageKind kind = loadCoverageChunk(pixelAddress(selection, x, y), count, coverage);
        std::byte* row = pixelAddress(layer, x, y);
        if (kind == CoverageKind::Full) {
            fillPixels(row, count, pattern.bytes, pattern.size);
            return;
        }
        if (source != nullptr) {
            prefetchNextChunk(*source, x, y, count);
            std::memcpy(row, pixelAddress(*source, x, y), count * layer.bytesPerPixel());
        }
        if (kind == CoverageKind::Empty)
            return;
        mixRow(row, coverage, fill, count);
    });
}

// ---- drawCheckerboard ----

bool validateDrawCheckerboard(const KernelArgs& args) {
    return isColorAt(args, 0) && hasRecord<CheckerboardRecord>(args, 0);
}

namespace {

// Squares of white and light grey (0.8), white at the top-left corner; pixel x lies in
// square floor(x / size). Sizes below one pixel, and NaN, draw one-pixel squares. Drawn into
// data, the bytes of a texture of target's size and format.
void drawCheckerboardSpan(const Texture& target, std::byte* data, const PixelSpan& span,
                          float size) {
    constexpr float kLight = 1.0f;
    constexpr float kDark = 0.8f;
    if (!(size >= 1.0f))
        size = 1.0f;
    const double step = size;
    const PixelPattern colors[2] = {patternOf(target, {kLight, kLight, kLight, 1.0f}),
                                    patternOf(target, {kDark, kDark, kDark, 1.0f})};
    const auto squareOf = [step](std::int64_t v) {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(v) / step));
    };
    const auto address = [&](std::int64_t x, std::int64_t y) {
        return data + static_cast<std::size_t>(y) * target.bytesPerRow() +
               static_cast<std::size_t>(x) * target.bytesPerPixel();
    };

    if (span.x1 <= span.x0)
        return;
    const std::size_t rowBytes =
        static_cast<std::size_t>(span.x1 - span.x0) * target.bytesPerPixel();
    // Rows of squares of the same parity are the same bytes: each is drawn once per band and
    // copied from there on.
    const std::byte* drawn[2] = {nullptr, nullptr};
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        const std::int64_t row = squareOf(y);
        std::byte* const start = address(span.x0, y);
        if (const std::byte* same = drawn[row & 1]) {
            std::memcpy(start, same, rowBytes);
            continue;
        }
        for (std::int64_t x = span.x0; x < span.x1;) {
            const std::int64_t column = squareOf(x);
            // The first pixel of the next square: near ceil((column + 1) * size), settled on
            // the same floor(x / size) test as every pixel so that rounding cannot disagree.
            const double next = std::ceil(static_cast<double>(column + 1) * step);
            std::int64_t end =
                next < static_cast<double>(span.x1) ? static_cast<std::int64_t>(next) : span.x1;
            while (end > x + 1 && squareOf(end - 1) != column)
                --end;
            while (end <= x || (end < span.x1 && squareOf(end) == column))
                ++end;
            end = std::min(end, span.x1);
            const PixelPattern& color = colors[(row + column) & 1];
            fillPixels(address(x, y), static_cast<std::size_t>(end - x), color.bytes, color.size);
            x = end;
        }
        drawn[row & 1] = start;
    }
}

}  // namespace

void drawCheckerboard(const KernelArgs& args, const GridRange& range) {
    Texture& target = *textureAt(args, 0);
    drawCheckerboardSpan(target, target.deviceData(), clipToTextures(range, {&target}),
                         args.record<CheckerboardRecord>(0).squareSize);
}

void drawCheckerboardBytes(const Texture& target, std::byte* data, float squareSize) {
    drawCheckerboardSpan(target, data, PixelSpan{0, target.width(), 0, target.height()},
                         squareSize);
}

// ---- brushStroke ----

// Painting happens elsewhere; the library keeps this kernel because every pipeline the
// context builds must find its function.
void brushStroke(const KernelArgs&, const GridRange&) {}

}  // namespace velvik::gpu::kernels
