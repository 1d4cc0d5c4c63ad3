#include "gpu/kernels/ColorAdjustRows.h"

#include <algorithm>
#include <cstdint>

#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/SimdRows.h"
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

// Loads the chunk, lets adjust(rgba, count) change it, mixes by coverage when there is one
// and stores it back.
template <class Adjust>
void adjustChunk(PixelFormat format, std::byte* row, const float* coverage, std::size_t count,
                 const Adjust& adjust) {
    const ColorRowFunctions io = colorRowFunctions(format);
    float rgba[4 * kRowChunkPixels];
    if (coverage != nullptr) {
        float original[4 * kRowChunkPixels];
        io.load(row, count, original);
        std::copy(original, original + 4 * count, rgba);
        adjust(rgba, count);
        mixByCoverage(original, rgba, coverage, count);
    } else {
        io.load(row, count, rgba);
        adjust(rgba, count);
    }
    io.store(rgba, count, row);
}

// ---- invert ----

// Inverting the unpremultiplied colour c / a gives 1 - c / a; premultiplied again that is
// a - c, so no division is needed and alpha stays as it was.
VELVIK_VECTOR_CLONES void invertFloatRow(float* rgba, std::size_t count) {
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
// conversions.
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

template <PixelFormat Format>
struct InvertPortable {
    static void run(std::byte* row, const float* coverage, std::size_t count) {
        constexpr bool rgba8 =
            Format == PixelFormat::RGBA8Unorm || Format == PixelFormat::BGRA8Unorm;
        if constexpr (rgba8 || Format == PixelFormat::RG8Unorm) {
            if (coverage == nullptr) {
                invertBytesRow<rgba8 ? 4 : 2>(reinterpret_cast<std::uint8_t*>(row), count);
                return;
            }
        }
        adjustChunk(Format, row, coverage, count, invertFloatRow);
    }
};

// ---- levels ----

// The pixels are split into channel planes first: the per-value work (a division, perhaps a
// power) is heavy enough that running it over flat planes, eight values a step, pays for the
// shuffles.
template <bool WithGamma>
VELVIK_VECTOR_CLONES void levelsFloatRow(float* rgba, std::size_t count,
                                         const LevelsParameters& p) {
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

template <PixelFormat Format, bool WithGamma>
struct LevelsPortable {
    static void run(std::byte* row, const float* coverage, std::size_t count,
                    const LevelsParameters& p, LevelsScratch&) {
        adjustChunk(Format, row, coverage, count,
                    [&p](float* rgba, std::size_t n) { levelsFloatRow<WithGamma>(rgba, n, p); });
    }
};

template <PixelFormat Format>
using LevelsWithGammaPortable = LevelsPortable<Format, true>;
template <PixelFormat Format>
using LevelsWithoutGammaPortable = LevelsPortable<Format, false>;

}  // namespace

InvertRow invertRowPortable(PixelFormat format) {
    return colorFormatLoop<InvertPortable>(format);
}

LevelsRow levelsRowPortable(PixelFormat format, bool withGamma) {
    return withGamma ? colorFormatLoop<LevelsWithGammaPortable>(format)
                     : colorFormatLoop<LevelsWithoutGammaPortable>(format);
}

InvertRow invertRow(PixelFormat format) {
    const InvertRow fast = fastPixelLoopsActive() ? invertRowAvx2(format) : nullptr;
    return fast ? fast : invertRowPortable(format);
}

LevelsRow levelsRow(PixelFormat format, bool withGamma) {
    if (widePixelLoopsActive()) {
        if (const LevelsRow wide = levelsRowAvx512(format, withGamma))
            return wide;
    }
    const LevelsRow fast = fastPixelLoopsActive() ? levelsRowAvx2(format, withGamma) : nullptr;
    return fast ? fast : levelsRowPortable(format, withGamma);
}

LevelsTableRows levelsTableRows(PixelFormat format, bool withGamma) {
    // Both vector loops look RGBA8 up in the same table, and build its rows the same way.
    return fastPixelLoopsActive() ? levelsTableRowsAvx2(format, withGamma) : nullptr;
}

bool levelsTablePays(PixelFormat format, bool withGamma) {
    if (!fastPixelLoopsActive() || levelsRowAvx2(format, withGamma) == nullptr)
        return true;
    return withGamma && format != PixelFormat::RGBA8Unorm;
}

}  // namespace velvik::gpu::kernels
