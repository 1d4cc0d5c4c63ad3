// invertColors and levelsAdjust: colour adjustments of a layer, optionally restricted to a
// selection. Both work on premultiplied pixels without leaving them: a partly selected pixel
// mixes the adjusted and the original pixel by its selection value, and an unselected one
// keeps its bytes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// rgba = original (1 - coverage) + rgba coverage, pixel by pixel.
VELVIK_VECTOR_CLONES void mixByCoverage(const float* original, float* rgba, const float* coverage,
                                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float t = coverage[i];
        for (int c = 0; c < 4; ++c)
            rgba[4 * i + c] = mix(original[4 * i + c], rgba[4 * i + c], t);
    }
}

// The selection flag is 0 or 1; when 1, a selection mask of the layer's size is at index 1.
bool selectionBindingValid(const KernelArgs& args, std::uint32_t flag) {
    if (flag > 1)
        return false;
    return flag == 0 || (isMaskAt(args, 1) && sameSize(args, 0, 1));
}

// Runs adjust(rgba, count) over the span's chunks of the layer; with a selection, chunks
// with nothing selected are skipped and the rest mixed by coverage.
template <bool Selected, class Adjust>
void adjustLayer(const KernelArgs& args, const GridRange& range, Adjust adjust) {
    Texture& layer = *textureAt(args, 0);
    Texture* selection = Selected ? textureAt(args, 1) : &layer;
    const ColorRowFunctions io = colorRowFunctions(layer.pixelFormat());
    float coverage[kRowChunkPixels];
    float original[4 * kRowChunkPixels];
    float rgba[4 * kRowChunkPixels];
    forEachChunk(clipToTextures(range, {&layer, selection}),
                 [&](std::int64_t y, std::int64_t x, std::size_t count) {
                     std::byte* row = pixelAddress(layer, x, y);
                     if constexpr (Selected) {
                         loadCoverageRow(pixelAddress(*selection, x, y), count, coverage);
                         if (allZero(coverage, count))
                             return;
                         io.load(row, count, original);
                         std::copy(original, original + 4 * count, rgba);
                         adjust(rgba, count);
                         mixByCoverage(original, rgba, coverage, count);
                     } else {
                         io.load(row, count, rgba);
                         adjust(rgba, count);
                     }
                     io.store(rgba, count, row);
                 });
}

template <class Adjust>
void adjustLayer(const KernelArgs& args, const GridRange& range, bool selected, Adjust adjust) {
    if (selected) {
        adjustLayer<true>(args, range, adjust);
    } else {
        adjustLayer<false>(args, range, adjust);
    }
}

// ---- invert ----

// Inverting the unpremultiplied colour c / a gives 1 - c / a; premultiplied again that is
// a - c, so no division is needed and alpha stays as it was.
VELVIK_VECTOR_CLONES void invertRow(float* rgba, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float a = rgba[4 * i + 3];
        for (int c = 0; c < 3; ++c) {
            const float inverted = a - rgba[4 * i + c];
            rgba[4 * i + c] = inverted > 0.0f ? inverted : 0.0f;
        }
    }
}

// 8-bit layers without a selection: a - c straight on the bytes, which is exactly what the
// float path stores (a / 255 - c / 255 scaled back and rounded is a - c), without the
// conversions. False for other formats.
template <std::size_t Channels>
VELVIK_VECTOR_CLONES void invertBytesRow(std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* pixel = p + Channels * i;
        const std::uint8_t a = pixel[Channels - 1];
        for (std::size_t c = 0; c + 1 < Channels; ++c) {
            const std::uint8_t v = pixel[c];
            pixel[c] = static_cast<std::uint8_t>(a > v ? a - v : 0);
        }
    }
}

bool invertBytes(Texture& layer, const PixelSpan& span) {
    const PixelFormat format = layer.pixelFormat();
    const bool rgba = format == PixelFormat::RGBA8Unorm || format == PixelFormat::BGRA8Unorm;
    if (!rgba && format != PixelFormat::RG8Unorm)
        return false;
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(pixelAddress(layer, span.x0, y));
        const auto count = static_cast<std::size_t>(span.x1 - span.x0);
        if (rgba) {
            invertBytesRow<4>(row, count);
        } else {
            invertBytesRow<2>(row, count);
        }
    }
    return true;
}

// ---- levels ----

struct LevelsParameters {
    float black = 0;
    float scale = 1;     // 1 / (white - black)
    float exponent = 1;  // 1 / gamma
};

// Black and white are clamped to 0...1 (NaN to their neutral 0 and 1); gamma to
// 1/100...100 (NaN and values <= 0 to 1). White at or below black makes a threshold at black
// instead of dividing by zero or less.
LevelsParameters levelsParameters(const LevelsRecord& record) {
    LevelsParameters p;
    const float black = record.blackPoint == record.blackPoint ? clampUnit(record.blackPoint) : 0;
    const float white = record.whitePoint == record.whitePoint ? clampUnit(record.whitePoint) : 1;
    float gamma = record.gamma > 0.0f ? record.gamma : 1.0f;
    gamma = gamma < 0.01f ? 0.01f : (gamma > 100.0f ? 100.0f : gamma);
    p.black = black;
    p.scale = white > black ? 1.0f / (white - black) : 1e30f;
    p.exponent = 1.0f / gamma;
    return p;
}

bool isIdentity(const LevelsParameters& p) {
    return p.black == 0.0f && p.scale == 1.0f && p.exponent == 1.0f;
}

// out = pow(clamp((c / a - black) * scale, 0, 1), exponent) * a for each colour channel.
// The pixels are split into channel planes first: the per-value work (a power) is heavy
// enough that running it over flat planes, eight values a step, pays for the shuffles.
template <bool WithGamma>
VELVIK_VECTOR_CLONES void levelsRow(float* rgba, std::size_t count, const LevelsParameters& p) {
    float plane[4][kRowChunkPixels];
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c)
            plane[c][i] = rgba[4 * i + c];
    }
    float inverseAlpha[kRowChunkPixels];
    for (std::size_t i = 0; i < count; ++i) {
        const float a = plane[3][i];
        inverseAlpha[i] = a > 0.0f ? 1.0f / a : 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
        float* values = plane[c];
        for (std::size_t i = 0; i < count; ++i) {
            float v = clampUnit((values[i] * inverseAlpha[i] - p.black) * p.scale);
            if constexpr (WithGamma)
                v = unitPow(v, p.exponent);
            const float a = plane[3][i];
            values[i] = v * (a > 0.0f ? a : 0.0f);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            rgba[4 * i + c] = plane[c][i];
    }
}

}  // namespace

bool validateInvertColors(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !hasRecord<InvertRecord>(args, 0))
        return false;
    const auto record = args.record<InvertRecord>(0);
    return isColorModeValue(record.colorMode) && selectionBindingValid(args, record.selectionFlag);
}

void invertColors(const KernelArgs& args, const GridRange& range) {
    const bool selected = args.record<InvertRecord>(0).selectionFlag == 1;
    Texture& layer = *textureAt(args, 0);
    if (!selected && invertBytes(layer, clipToTextures(range, {&layer})))
        return;
    adjustLayer(args, range, selected, invertRow);
}

bool validateLevelsAdjust(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !hasRecord<LevelsRecord>(args, 0))
        return false;
    const auto record = args.record<LevelsRecord>(0);
    return isColorModeValue(record.colorMode) && selectionBindingValid(args, record.selectionFlag);
}

void levelsAdjust(const KernelArgs& args, const GridRange& range) {
    const auto record = args.record<LevelsRecord>(0);
    const LevelsParameters p = levelsParameters(record);
    if (isIdentity(p))
        return;  // leaves every byte as it was, and costs nothing
    const bool selected = record.selectionFlag == 1;
    if (p.exponent == 1.0f) {
        adjustLayer(args, range, selected,
                    [&p](float* rgba, std::size_t count) { levelsRow<false>(rgba, count, p); });
    } else {
        adjustLayer(args, range, selected,
                    [&p](float* rgba, std::size_t count) { levelsRow<true>(rgba, count, p); });
    }
}

}  // namespace velvik::gpu::kernels
