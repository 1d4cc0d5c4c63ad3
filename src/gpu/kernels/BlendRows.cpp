/*
 * Picks a row loop from a setup and holds the portable loop that the choice falls back on. Mode
 * and coverage are resolved once, into a template instantiation, so the pixel loop tests neither,
 * while formats and opacity are still read from the setup at each call. The returned function must
 * therefore be called with the setup it was chosen for. A portable call loads both rows into float
 * buffers, blends within the destination buffer and stores that back.
 */
#include "gpu/kernels/BlendRows.h"

#include "gpu/PixelRows.h"
#include "gpu/kernels/BlendFormulas.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/SimdRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// Blends count source pixels into dst (both colour-view rows). Doing the zero-alpha case by a
// scale rather than by keeping the old pixel under a condition leaves the loop free of
// conditional stores, so it vectorises; for the same reason the channels are written out one
// by one.
template <BlendMode Mode, BlendCoverage Cover>
VELVIK_VECTOR_CLONES void blendChunk(const float* src, float* dst, const float* mask, float opacity,
                                     std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float k = 1.0f;
        if constexpr (Cover == BlendCoverage::Opacity)
            k = opacity;
        if constexpr (Cover == BlendCoverage::Masked)
            k = opacity * mask[i];
        const float* s = src + 4 * i;
        float* d = dst + 4 * i;
        // Colour is premultiplied, so it takes the same k as alpha: with s[3] = 0.5 and k = 0.5,
        // sa is 0.25 and the colour is halved. A NaN alpha fails both comparisons and counts as 0.
        const float scaledAlpha = s[3] * k;
        const float visible = scaledAlpha > 0.0f ? k : 0.0f;
        const float sa = scaledAlpha > 0.0f ? scaledAlpha : 0.0f;
        const float ba = d[3];
        const float sr = s[0] * visible, sg = s[1] * visible, sb = s[2] * visible;
        float r, g, b;
        blendChannel<Mode>(r, sr, sa, d[0], ba);
        blendChannel<Mode>(g, sg, sa, d[1], ba);
        blendChannel<Mode>(b, sb, sa, d[2], ba);
        d[0] = r;
        d[1] = g;
        d[2] = b;
        d[3] = sa + ba * (1.0f - sa);
    }
}

template <BlendMode Mode, BlendCoverage Cover>
void blendPortable(const BlendSetup& setup, const std::byte* source, std::byte* destination,
                   const float* mask, std::size_t count) {
    // Each buffer has room for kRowChunkPixels pixels of four floats; a larger count would run
    // past its end, so longer rows have to arrive in chunks.
    float src[4 * kRowChunkPixels];
    float dst[4 * kRowChunkPixels];
    const ColorRowFunctions destinationRows = colorRowFunctions(setup.destination);
    colorRowFunctions(setup.source).load(source, count, src);
    destinationRows.load(destination, count, dst);
    blendChunk<Mode, Cover>(src, dst, mask, setup.opacity, count);
    destinationRows.store(dst, count, destination);
}

template <BlendMode Mode>
BlendRow portableFor(BlendCoverage cover) {
    switch (cover) {
        case BlendCoverage::Full:
            return blendPortable<Mode, BlendCoverage::Full>;
        case BlendCoverage::Opacity:
            return blendPortable<Mode, BlendCoverage::Opacity>;
        case BlendCoverage::Masked:
            return blendPortable<Mode, BlendCoverage::Masked>;
    }
    // Reached only when cover is none of the named values.
    return nullptr;
}

}  // namespace

BlendRow blendRowPortable(const BlendSetup& setup) {
    switch (setup.mode) {
        case BlendMode::normal:
            return portableFor<BlendMode::normal>(setup.coverage);
        case BlendMode::multiply:
            return portableFor<BlendMode::multiply>(setup.coverage);
        case BlendMode::screen:
            return portableFor<BlendMode::screen>(setup.coverage);
        case BlendMode::overlay:
            return portableFor<BlendMode::overlay>(setup.coverage);
        case BlendMode::darken:
            return portableFor<BlendMode::darken>(setup.coverage);
        case BlendMode::lighten:
            return portableFor<BlendMode::lighten>(setup.coverage);
        case BlendMode::difference:
            return portableFor<BlendMode::difference>(setup.coverage);
        case BlendMode::exclusion:
            return portableFor<BlendMode::exclusion>(setup.coverage);
    }
    return nullptr;
}

BlendRow blendRow(const BlendSetup& setup) {
    // A null from a selector means that it does not cover the formats, and the search goes on: two
    // RGBA16Float rows pass over the AVX-512 loop to the AVX2 one, and RGBA16Float onto RGBA8Unorm
    // ends at the portable loop.
    if (const BlendRow wide = widePixelLoopsActive() ? blendRowAvx512(setup) : nullptr)
        return wide;
    const BlendRow fast = fastPixelLoopsActive() ? blendRowAvx2(setup) : nullptr;
    return fast ? fast : blendRowPortable(setup);
}

}  // namespace velvik::gpu::kernels
