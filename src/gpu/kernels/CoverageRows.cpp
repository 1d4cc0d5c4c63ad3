/*
 * Blends or scales pixels by coverage with portable row loops, and picks between these and the
 * AVX2 and AVX-512 versions. A portable loop expands a chunk to four floats per pixel in a stack
 * buffer, changes the floats and writes them back over the same row. That buffer holds
 * kRowChunkPixels pixels, so callers must split longer rows. The row selectors return a function
 * pointer that a kernel can fetch once and call per chunk, while loadCoverageChunk chooses its
 * path on each call.
 */
#include "gpu/kernels/CoverageRows.h"

#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/SimdRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

VELVIK_VECTOR_CLONES void mixTowardColor(float* rgba, const float* color, const float* coverage,
                                         std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float t = coverage[i];
        for (int c = 0; c < 4; ++c)
            rgba[4 * i + c] = mix(rgba[4 * i + c], color[c], t);
    }
}

VELVIK_VECTOR_CLONES void scaleByCoverage(float* rgba, const float* coverage, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float t = coverage[i];
        for (int c = 0; c < 4; ++c)
            rgba[4 * i + c] *= t;
    }
}

// A class template rather than a function template, so that colorFormatLoop can take it as a
// template argument and return the run that belongs to a run-time format.
template <PixelFormat Format>
struct MixTowardColorPortable {
    static void run(std::byte* row, const float* coverage, const float* color, std::size_t count) {
        const ColorRowFunctions io = colorRowFunctions(Format);
        float rgba[4 * kRowChunkPixels];
        io.load(row, count, rgba);
        mixTowardColor(rgba, color, coverage, count);
        io.store(rgba, count, row);
    }
};

template <PixelFormat Format>
struct ScaleByCoveragePortable {
    static void run(std::byte* row, const float* coverage, std::size_t count) {
        const ColorRowFunctions io = colorRowFunctions(Format);
        float rgba[4 * kRowChunkPixels];
        io.load(row, count, rgba);
        scaleByCoverage(rgba, coverage, count);
        io.store(rgba, count, row);
    }
};

}  // namespace

CoverageKind loadCoverageChunkPortable(const std::byte* src, std::size_t count, float* values) {
    loadCoverageRow(src, count, values);
    // With no values nothing differs from 0 or from 1, so testing for zero first makes count 0
    // come out Empty, not Full.
    if (allZero(values, count))
        return CoverageKind::Empty;
    return allOne(values, count) ? CoverageKind::Full : CoverageKind::Partial;
}

CoverageKind loadCoverageChunk(const std::byte* src, std::size_t count, float* values) {
    return fastPixelLoopsActive() ? loadCoverageChunkAvx2(src, count, values)
                                  : loadCoverageChunkPortable(src, count, values);
}

MixTowardColorRow mixTowardColorRowPortable(PixelFormat format) {
    return colorFormatLoop<MixTowardColorPortable>(format);
}

ScaleByCoverageRow scaleByCoverageRowPortable(PixelFormat format) {
    return colorFormatLoop<ScaleByCoveragePortable>(format);
}

MixTowardColorRow mixTowardColorRow(PixelFormat format) {
    // A null here only means no AVX-512 loop for this format: RGBA16Float goes on to the AVX2
    // choice below.
    if (const auto wide = widePixelLoopsActive() ? mixTowardColorRowAvx512(format) : nullptr)
        return wide;
    const MixTowardColorRow fast = fastPixelLoopsActive() ? mixTowardColorRowAvx2(format) : nullptr;
    return fast ? fast : mixTowardColorRowPortable(format);
}

ScaleByCoverageRow scaleByCoverageRow(PixelFormat format) {
    if (const auto wide = widePixelLoopsActive() ? scaleByCoverageRowAvx512(format) : nullptr)
        return wide;
    const ScaleByCoverageRow fast =
        fastPixelLoopsActive() ? scaleByCoverageRowAvx2(format) : nullptr;
    return fast ? fast : scaleByCoverageRowPortable(format);
}

}  // namespace velvik::gpu::kernels
