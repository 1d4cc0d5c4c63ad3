// The AVX-512 loops of BlendRows.h: RGBA8 on channel planes of sixteen pixels, the last few
// pixels of a row through masked loads and stores. The blend formulas are BlendFormulas.h's, on
// vectors; the shortcuts are those of the AVX2 loops (see BlendRowsAvx2.cpp).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "gpu/kernels/Avx512Pixels.h"
#include "gpu/kernels/BlendFormulas.h"
#include "gpu/kernels/BlendRows.h"

// Everything up to the pop, lambdas and loop templates included, is compiled for AVX-512;
// the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,f16c")
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velvik::gpu::kernels {
namespace {

using namespace avx512;

// k of the block's pixels. The mask values are loaded under lanes, so a short last block reads
// nothing past the end of the mask and gets k = 0 there; the other two cases fill every lane.
template <BlendCoverage Cover>
VELVIK_AVX512_INLINE __m512 coverageOf(float opacity, const float* mask, __mmask16 lanes) {
    if constexpr (Cover == BlendCoverage::Full) {
        return _mm512_set1_ps(1.0f);
    } else if constexpr (Cover == BlendCoverage::Opacity) {
        return _mm512_set1_ps(opacity);
    } else {
        return _mm512_mul_ps(_mm512_set1_ps(opacity), _mm512_maskz_loadu_ps(lanes, mask));
    }
}

// Mode and coverage are fixed by the instantiation, and of the setup only the opacity is read. A
// row of 20 pixels takes two passes, with laneMask(20) and then laneMask(4) at i = 16, so the
// short block needs no loop of its own.
template <BlendMode Mode, BlendCoverage Cover>
void blendRgba8(const BlendSetup& setup, const std::byte* source, std::byte* destination,
                const float* mask, std::size_t count) {
    const float opacity = setup.opacity;
    for (std::size_t i = 0; i < count; i += kBlockPixels) {
        const __mmask16 lanes = laneMask(count - i);
        // Lanes that are off are neither read from memory nor left undefined: they become 0, hence
        // pixels of alpha 0.
        const __m512i sourcePixels = _mm512_maskz_loadu_epi32(lanes, source + 4 * i);
        const __m512 k =
            coverageOf<Cover>(opacity, Cover == BlendCoverage::Masked ? mask + i : nullptr, lanes);
        // As in the AVX2 loop, x 1 at full coverage is left out.
        const __m512 sourceAlpha = fromUnorm8(channel<3>(sourcePixels));
        const __m512 scaledAlpha =
            Cover == BlendCoverage::Full ? sourceAlpha : _mm512_mul_ps(sourceAlpha, k);
        // The comparison is strict, so a scaled alpha of exactly 0 leaves its bit clear.
        const __mmask16 visible =
            _mm512_cmp_ps_mask(scaledAlpha, _mm512_setzero_ps(), _CMP_GT_OQ) & lanes;
        // The destination has not been touched yet, so skipping saves both its load and its store.
        // A single visible pixel is enough to send the whole block through the arithmetic.
        if (visible == 0)
            continue;
        std::byte* dst = destination + 4 * i;
        if constexpr (Mode == BlendMode::normal && Cover == BlendCoverage::Full) {
            const __mmask16 opaque =
                _mm512_cmpeq_epi32_mask(channel<3>(sourcePixels), _mm512_set1_epi32(0xff));
            // Lanes past the end of the row hold alpha 0 and can never count as opaque, so the
            // test is against lanes rather than all sixteen bits: four opaque pixels at the end
            // give 0x000f on both sides and still take the copy.
            if ((opaque & lanes) == lanes) {
                _mm512_mask_storeu_epi32(dst, lanes, sourcePixels);
                continue;
            }
        }
        const __m512i destinationPixels = _mm512_maskz_loadu_epi32(lanes, dst);
        // Lanes that are not visible get weight 0 and sa 0, which makes their source zero in every
        // formula. Elsewhere colour is scaled by k, not by the scaled alpha, since it is already
        // premultiplied: red 0.4 at alpha 0.5 with k = 0.5 becomes 0.2 at alpha 0.25.
        const __m512 weight = _mm512_maskz_mov_ps(visible, k);
        const __m512 sa = _mm512_maskz_mov_ps(visible, scaledAlpha);
        const __m512 ba = fromUnorm8(channel<3>(destinationPixels));
        __m512 r, g, b;
        {
            const __m512 s = _mm512_mul_ps(fromUnorm8(channel<0>(sourcePixels)), weight);
            blendChannel<Mode>(r, s, sa, fromUnorm8(channel<0>(destinationPixels)), ba);
        }
        {
            const __m512 s = _mm512_mul_ps(fromUnorm8(channel<1>(sourcePixels)), weight);
            blendChannel<Mode>(g, s, sa, fromUnorm8(channel<1>(destinationPixels)), ba);
        }
        {
            const __m512 s = _mm512_mul_ps(fromUnorm8(channel<2>(sourcePixels)), weight);
            blendChannel<Mode>(b, s, sa, fromUnorm8(channel<2>(destinationPixels)), ba);
        }
        // The same in every mode: sa = 0.25 over ba = 0.5 gives 0.25 + 0.5 x 0.75 = 0.625.
        const __m512 a =
            _mm512_add_ps(sa, _mm512_mul_ps(ba, _mm512_sub_ps(_mm512_set1_ps(1.0f), sa)));
        // Red goes into the lowest byte of each lane and alpha into the highest, which is R, G, B,
        // A order in little-endian memory: 1, 2, 3, 4 pack to 0x04030201. The OR relies on each
        // converted channel staying within 0...255; a larger value would spill into its neighbour.
        const __m512i rg = _mm512_or_si512(toUnorm8(r), _mm512_slli_epi32(toUnorm8(g), 8));
        const __m512i bytes =
            _mm512_or_si512(rg, _mm512_or_si512(_mm512_slli_epi32(toUnorm8(b), 16),
                                                _mm512_slli_epi32(toUnorm8(a), 24)));
        // Storing under lanes keeps the bytes after the row's last pixel as they were.
        _mm512_mask_storeu_epi32(dst, lanes, bytes);
    }
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace velvik::gpu::kernels {
namespace {

template <BlendMode Mode>
BlendRow loopFor(BlendCoverage cover) {
    switch (cover) {
        case BlendCoverage::Full:
            return blendRgba8<Mode, BlendCoverage::Full>;
        case BlendCoverage::Opacity:
            return blendRgba8<Mode, BlendCoverage::Opacity>;
        case BlendCoverage::Masked:
            return blendRgba8<Mode, BlendCoverage::Masked>;
    }
    return nullptr;
}

// Turns the run-time mode into a template argument, and the overload above does the same for
// coverage. The format needs no choice here, as this file has a single loop body.
BlendRow loopFor(const BlendSetup& setup) {
    switch (setup.mode) {
        case BlendMode::normal:
            return loopFor<BlendMode::normal>(setup.coverage);
        case BlendMode::multiply:
            return loopFor<BlendMode::multiply>(setup.coverage);
        case BlendMode::screen:
            return loopFor<BlendMode::screen>(setup.coverage);
        case BlendMode::overlay:
            return loopFor<BlendMode::overlay>(setup.coverage);
        case BlendMode::darken:
            return loopFor<BlendMode::darken>(setup.coverage);
        case BlendMode::lighten:
            return loopFor<BlendMode::lighten>(setup.coverage);
        case BlendMode::difference:
            return loopFor<BlendMode::difference>(setup.coverage);
        case BlendMode::exclusion:
            return loopFor<BlendMode::exclusion>(setup.coverage);
    }
    return nullptr;
}

}  // namespace

// Both formats have to be RGBA8Unorm; for any other pair the null result sends blendRow on to its
// next choice. The CPU is not tested here, only the formats.
BlendRow blendRowAvx512(const BlendSetup& setup) {
    const bool covered =
        setup.source == PixelFormat::RGBA8Unorm && setup.destination == PixelFormat::RGBA8Unorm;
    return covered ? loopFor(setup) : nullptr;
}

}  // namespace velvik::gpu::kernels
