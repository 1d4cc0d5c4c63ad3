// The AVX2 loops of BlendRows.h: RGBA8 on channel planes, half floats on quads with each
// pixel's alphas spread over its lanes. The blend formulas are BlendFormulas.h's, on vectors.
//
// RGBA8 values are finite and never -0, so two kinds of block need no arithmetic: one whose
// source pixels all have a scaled alpha of 0 or less gives the destination back exactly (every
// formula reduces to 0 + b), and, in normal mode at full coverage, one whose source pixels are
// all opaque gives the source exactly (s + b x 0). Half floats can hold infinities, NaN and -0,
// for which neither holds, so their loop always computes.

#include <immintrin.h>

#include <cstddef>

#include "gpu/kernels/Avx2Pixels.h"
#include "gpu/kernels/BlendFormulas.h"
#include "gpu/kernels/BlendRows.h"

// Everything up to the pop, lambdas and loop templates included, is compiled for AVX2 and
// F16C; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx2,f16c")

namespace velvik::gpu::kernels {
namespace {

using namespace avx2;

// The source weights of eight pixels (or of one quad's two): k, and from the source alpha the
// scale of the source colour and the source alpha as blended.
struct SourceWeights {
    __m256 visible;  // scaled alpha > 0 ? k : 0
    __m256 alpha;    // scaled alpha > 0 ? scaled alpha : 0
    int anyVisible;  // lane bits of scaled alpha > 0
};

template <BlendCoverage Cover>
VELVIK_AVX2_INLINE SourceWeights weigh(__m256 sourceAlpha, __m256 k) {
    // k is 1 at full coverage, and x 1 changes nothing that matters here: a NaN alpha fails the
    // comparison either way.
    const __m256 scaledAlpha =
        Cover == BlendCoverage::Full ? sourceAlpha : _mm256_mul_ps(sourceAlpha, k);
    const __m256 above = _mm256_cmp_ps(scaledAlpha, _mm256_setzero_ps(), _CMP_GT_OQ);
    return {_mm256_and_ps(above, k), _mm256_and_ps(above, scaledAlpha), _mm256_movemask_ps(above)};
}

// k of eight pixels: 1, the opacity, or the opacity times each pixel's mask value.
template <BlendCoverage Cover>
VELVIK_AVX2_INLINE __m256 coverageOf(float opacity, const float* mask) {
    if constexpr (Cover == BlendCoverage::Full) {
        return _mm256_set1_ps(1.0f);
    } else if constexpr (Cover == BlendCoverage::Opacity) {
        return _mm256_set1_ps(opacity);
    } else {
        return _mm256_mul_ps(_mm256_set1_ps(opacity), _mm256_loadu_ps(mask));
    }
}

VELVIK_AVX2_INLINE __m256 blendedAlpha(__m256 sa, __m256 ba) {
    return _mm256_add_ps(sa, _mm256_mul_ps(ba, _mm256_sub_ps(_mm256_set1_ps(1.0f), sa)));
}

template <BlendMode Mode, BlendCoverage Cover>
void blendRgba8(const BlendSetup& setup, const std::byte* source, std::byte* destination,
                const float* mask, std::size_t count) {
    const float opacity = setup.opacity;
    const float* weights = Cover == BlendCoverage::Masked ? mask : nullptr;
    forEachBlock<4, 4>(
        source, destination, weights, count,
        [&](const std::byte* src, std::byte* dst, const float* values) {
            const __m256i sourcePixels = loadRgba8Pixels(src);
            const __m256 k = coverageOf<Cover>(opacity, values);
            const SourceWeights w = weigh<Cover>(fromUnorm8(rgba8Channel<3>(sourcePixels)), k);
            if (w.anyVisible == 0)
                return;
            if constexpr (Mode == BlendMode::normal && Cover == BlendCoverage::Full) {
                const __m256i alpha = _mm256_srli_epi32(sourcePixels, 24);
                if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(0xff))) ==
                    -1) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), sourcePixels);
                    return;
                }
            }
            const __m256i destinationPixels = loadRgba8Pixels(dst);
            const __m256 s[3] = {fromUnorm8(rgba8Channel<0>(sourcePixels)),
                                 fromUnorm8(rgba8Channel<1>(sourcePixels)),
                                 fromUnorm8(rgba8Channel<2>(sourcePixels))};
            __m256 d[4];
            d[0] = fromUnorm8(rgba8Channel<0>(destinationPixels));
            d[1] = fromUnorm8(rgba8Channel<1>(destinationPixels));
            d[2] = fromUnorm8(rgba8Channel<2>(destinationPixels));
            d[3] = fromUnorm8(rgba8Channel<3>(destinationPixels));
            __m256 out[4];
            for (int c = 0; c < 3; ++c) {
                const __m256 sv = _mm256_mul_ps(s[c], w.visible);
                blendChannel<Mode>(out[c], sv, w.alpha, d[c], d[3]);
            }
            out[3] = blendedAlpha(w.alpha, d[3]);
            storeRgba8Planes(out, dst);
        });
}

template <BlendMode Mode, BlendCoverage Cover>
void blendRgba16F(const BlendSetup& setup, const std::byte* source, std::byte* destination,
                  const float* mask, std::size_t count) {
    const float opacity = setup.opacity;
    const float* weights = Cover == BlendCoverage::Masked ? mask : nullptr;
    forEachBlock<8, 8>(
        source, destination, weights, count,
        [&](const std::byte* src, std::byte* dst, const float* values) {
            const __m256 k8 = coverageOf<Cover>(opacity, values);
            for (int q = 0; q < 4; ++q) {
                const __m256 s = loadHalfQuad(src + 16 * q);
                const __m256 d = loadHalfQuad(dst + 16 * q);
                const __m256 k = Cover == BlendCoverage::Masked ? spreadOverQuad(k8, q) : k8;
                const SourceWeights w = weigh<Cover>(alphaOfQuad(s), k);
                const __m256 ba = alphaOfQuad(d);
                const __m256 sv = _mm256_mul_ps(s, w.visible);
                __m256 out;
                blendChannel<Mode>(out, sv, w.alpha, d, ba);
                storeHalfQuad(withAlphaLanes(out, blendedAlpha(w.alpha, ba)), dst + 16 * q);
            }
        });
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC pop_options

namespace velvik::gpu::kernels {
namespace {

template <BlendMode Mode, BlendCoverage Cover>
BlendRow loopFor(PixelFormat format) {
    if (format == PixelFormat::RGBA8Unorm)
        return blendRgba8<Mode, Cover>;
    return blendRgba16F<Mode, Cover>;
}

template <BlendMode Mode>
BlendRow loopFor(PixelFormat format, BlendCoverage cover) {
    switch (cover) {
        case BlendCoverage::Full:
            return loopFor<Mode, BlendCoverage::Full>(format);
        case BlendCoverage::Opacity:
            return loopFor<Mode, BlendCoverage::Opacity>(format);
        case BlendCoverage::Masked:
            return loopFor<Mode, BlendCoverage::Masked>(format);
    }
    return nullptr;
}

BlendRow loopFor(const BlendSetup& setup) {
    const PixelFormat format = setup.destination;
    switch (setup.mode) {
        case BlendMode::normal:
            return loopFor<BlendMode::normal>(format, setup.coverage);
        case BlendMode::multiply:
            return loopFor<BlendMode::multiply>(format, setup.coverage);
        case BlendMode::screen:
            return loopFor<BlendMode::screen>(format, setup.coverage);
        case BlendMode::overlay:
            return loopFor<BlendMode::overlay>(format, setup.coverage);
        case BlendMode::darken:
            return loopFor<BlendMode::darken>(format, setup.coverage);
        case BlendMode::lighten:
            return loopFor<BlendMode::lighten>(format, setup.coverage);
        case BlendMode::difference:
            return loopFor<BlendMode::difference>(format, setup.coverage);
        case BlendMode::exclusion:
            return loopFor<BlendMode::exclusion>(format, setup.coverage);
    }
    return nullptr;
}

}  // namespace

BlendRow blendRowAvx2(const BlendSetup& setup) {
    const bool covered =
        setup.source == setup.destination &&
        (setup.source == PixelFormat::RGBA8Unorm || setup.source == PixelFormat::RGBA16Float);
    return covered ? loopFor(setup) : nullptr;
}

}  // namespace velvik::gpu::kernels
