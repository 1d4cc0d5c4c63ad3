// The AVX2 loops of ColorAdjustRows.h. RGBA8 rows work on channel planes; half-float levels
// transpose to planes too, since the per-value work (a division, perhaps a power) outweighs the
// shuffles and spares the alpha lanes, while half-float invert works on quads.

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/kernels/Avx2Pixels.h"
#include "gpu/kernels/ColorAdjustRows.h"

// Everything up to the pop, lambdas and loop templates included, is compiled for AVX2, FMA
// (the levels power) and F16C; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")

namespace velvik::gpu::kernels {
namespace {

using namespace avx2;

// ---- invert ----

// Without a selection the 8-bit result is a - c on the bytes, as the portable loop computes
// it: each pixel's alpha byte spread over its four bytes, a saturating subtraction, alpha kept.
void invertRgba8(std::byte* row, const float* coverage, std::size_t count) {
    if (coverage == nullptr) {
        const __m256i spreadAlpha =
            _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7,
                             7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
        const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xff000000u));
        forEachBlock<0, 4>(nullptr, row, nullptr, count,
                           [&](const std::byte*, std::byte* pixels, const float*) {
                               const __m256i p = loadRgba8Pixels(pixels);
                               const __m256i a = _mm256_shuffle_epi8(p, spreadAlpha);
                               const __m256i inverted = _mm256_subs_epu8(a, p);
                               _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels),
                                                   _mm256_blendv_epi8(inverted, p, alphaBytes));
                           });
        return;
    }
    // a - c of values in 0...1, kept at 0 or above, and mixes of such values stay in 0...1.
    forEachBlock<0, 4>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           const __m256 t = _mm256_loadu_ps(values);
                           __m256 planes[4];
                           loadRgba8Planes(pixels, planes);
                           const __m256 a = planes[3];
                           for (int c = 0; c < 3; ++c) {
                               const __m256 inverted = positivePart(_mm256_sub_ps(a, planes[c]));
                               planes[c] = mix(planes[c], inverted, t);
                           }
                           planes[3] = mix(a, a, t);
                           storeRgba8UnitPlanes(planes, pixels);
                       });
}

void invertRgba16F(std::byte* row, const float* coverage, std::size_t count) {
    forEachBlock<0, 8>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           const __m256 t = values ? _mm256_loadu_ps(values) : _mm256_setzero_ps();
                           for (int q = 0; q < 4; ++q) {
                               std::byte* p = pixels + 16 * q;
                               const __m256 x = loadHalfQuad(p);
                               const __m256 inverted =
                                   positivePart(_mm256_sub_ps(alphaOfQuad(x), x));
                               __m256 adjusted = withAlphaLanes(inverted, x);
                               if (values)
                                   adjusted = mix(x, adjusted, spreadOverQuad(t, q));
                               storeHalfQuad(adjusted, p);
                           }
                       });
}

// ---- levels ----

struct LevelsVectors {
    __m256 black, scale, exponent;
    explicit LevelsVectors(const LevelsParameters& p)
        : black(_mm256_set1_ps(p.black)),
          scale(_mm256_set1_ps(p.scale)),
          exponent(_mm256_set1_ps(p.exponent)) {}
};

// What the levels take from alpha: 1 / a, and a as the colour's weight, both 0 where a is not
// above 0.
struct AlphaTerms {
    __m256 inverse, weight;
};

VELVIK_AVX2_INLINE AlphaTerms alphaTerms(__m256 a) {
    const __m256 visible = _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ);
    return {_mm256_and_ps(visible, _mm256_div_ps(_mm256_set1_ps(1.0f), a)),
            _mm256_and_ps(visible, a)};
}

// One adjusted colour plane: c / a through the levels, times the weight. The power gives 0 and 1
// back exactly, so eight values all clipped to those (shadows, highlights, transparent pixels)
// skip it.
template <bool WithGamma>
VELVIK_AVX2_INLINE __m256 levelsChannel(__m256 c, const AlphaTerms& alpha, const LevelsVectors& p) {
    const __m256 unpremultiplied = _mm256_mul_ps(c, alpha.inverse);
    __m256 v = clampUnit(_mm256_mul_ps(_mm256_sub_ps(unpremultiplied, p.black), p.scale));
    if constexpr (WithGamma) {
        const __m256 clipped = _mm256_or_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_EQ_OQ),
                                            _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_EQ_OQ));
        if (_mm256_movemask_ps(clipped) != 0xff)
            v = unitPow(v, p.exponent);
    }
    return _mm256_mul_ps(v, alpha.weight);
}

template <bool WithGamma>
VELVIK_AVX2_INLINE void levelsPlanes(const __m256 in[4], __m256 out[3], const LevelsVectors& p) {
    const AlphaTerms alpha = alphaTerms(in[3]);
    for (int c = 0; c < 3; ++c)
        out[c] = levelsChannel<WithGamma>(in[c], alpha, p);
}

// Direct: eight pixels through the float operations. Without a selection, alpha is stored as it
// was read, so the alpha bytes are kept: an 8-bit value survives the float round trip exactly.
template <bool WithGamma>
VELVIK_AVX2_INLINE void levelsRgba8Block(std::byte* pixels, const float* values,
                                         const LevelsVectors& p) {
    __m256 in[4];
    loadRgba8Planes(pixels, in);
    __m256 out[4];
    levelsPlanes<WithGamma>(in, out, p);
    if (values == nullptr) {
        const __m256i alpha = rgba8Channel<3>(loadRgba8Pixels(pixels));
        storeRgba8Lanes(toUnorm8(out[0]), toUnorm8(out[1]), toUnorm8(out[2]), alpha, pixels);
        return;
    }
    const __m256 t = _mm256_loadu_ps(values);
    for (int c = 0; c < 3; ++c)
        out[c] = mix(in[c], out[c], t);
    out[3] = mix(in[3], in[3], t);
    storeRgba8Planes(out, pixels);
}

template <bool WithGamma>
constexpr std::int64_t kLevelsRowCost = levelsRowCost(WithGamma);

// The table row of one alpha byte: the stored byte of every colour byte at that alpha.
template <bool WithGamma>
void fillLevelsRow(std::uint8_t* entries, int alpha, const LevelsVectors& p) {
    const AlphaTerms terms = alphaTerms(fromUnorm8(_mm256_set1_epi32(alpha)));
    alignas(32) std::int32_t bytes[8];
    for (int c = 0; c < 256; c += 8) {
        const __m256i colour =
            _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 adjusted = levelsChannel<WithGamma>(fromUnorm8(colour), terms, p);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), toUnorm8(adjusted));
        for (int i = 0; i < 8; ++i)
            entries[c + i] = static_cast<std::uint8_t>(bytes[i]);
    }
}

template <bool WithGamma>
void buildLevelsRow(LevelsScratch& scratch, int alpha, const LevelsVectors& p) {
    fillLevelsRow<WithGamma>(scratch.own.adjusted + 256 * alpha, alpha, p);
    scratch.built[alpha] = 1;
    ++scratch.builtRows;
    scratch.credit -= kLevelsRowCost<WithGamma>;
}

template <bool WithGamma>
void levelsTableRowsRgba8(LevelsTable& table, int firstAlpha, int endAlpha,
                          const LevelsParameters& parameters) {
    const LevelsVectors p(parameters);
    for (int alpha = firstAlpha; alpha < endAlpha; ++alpha)
        fillLevelsRow<WithGamma>(table.adjusted + 256 * alpha, alpha, p);
}

// The row of one alpha, if the table has it or the credit pays for building it now.
template <bool WithGamma>
VELVIK_AVX2_INLINE bool rowReady(LevelsScratch& scratch, int alpha, const LevelsVectors& p) {
    if (scratch.built[alpha] != 0)
        return true;
    if (scratch.credit < kLevelsRowCost<WithGamma>)
        return false;
    buildLevelsRow<WithGamma>(scratch, alpha, p);
    return true;
}

// True when the table holds the rows of the eight alphas, of more than one: a full table (a
// layer of every alpha) is a count, and a gather of the eight flags a block of known alphas.
// Missing rows are built while the credit lasts, and only with the power (without it, a block
// of mixed alphas is about as quick computed as looked up): the alphas of a layer recur (soft
// edges need a few hundred rows over many pixels), and the credit keeps a short run of
// scattered alphas from costing more than it saves; past it, the block is computed directly.
template <bool WithGamma>
VELVIK_AVX2_INLINE bool tableCovers(LevelsScratch& scratch, __m256i alpha, const LevelsVectors& p) {
    if (scratch.builtRows == 256)
        return true;
    const __m256i built = _mm256_i32gather_epi32(scratch.built, alpha, 4);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(built, _mm256_setzero_si256())) == 0)
        return true;
    if (!WithGamma)
        return false;
    alignas(32) std::int32_t alphas[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(alphas), alpha);
    for (const std::int32_t a : alphas) {
        if (!rowReady<WithGamma>(scratch, a, p))
            return false;
    }
    return true;
}

VELVIK_AVX2_INLINE __m256i lookUp(const LevelsScratch& scratch, __m256i index) {
    const __m256i entry =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(scratch.rows()), index, 1);
    return _mm256_and_si256(entry, _mm256_set1_epi32(0xff));
}

// The table row of one alpha as byte shuffles, which look up all 32 bytes of eight pixels at
// once: a gather fetches eight entries and costs about a load each, three of them a block,
// while the shuffles run in registers. A shuffle looks sixteen entries up by an index's low
// four bits, and gives 0 where its bit 7 is set. Colour bytes below 128 go through the
// sixteen-entry quarters 0 to 7 of the row, each with the index lowered by 16 once more: the
// quarters with a multiple of 16 not above the byte give their entries, the others 0. Each
// quarter is kept as its difference (xor) from the one before, so that what the contributing
// ones give, xored, is the entry of the byte's own quarter. Bytes from 128 take quarters 8 to 15
// the same way with bit 7 flipped, and a blend on bit 7 picks between the two.
class ShuffleRow {
public:
    void load(const std::uint8_t* row) {
        for (int half = 0; half < 2; ++half) {
            __m128i previous = _mm_setzero_si128();
            for (int k = 0; k < 8; ++k) {
                const __m128i quarter =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 128 * half + 16 * k));
                differences_[8 * half + k] =
                    _mm256_broadcastsi128_si256(_mm_xor_si128(quarter, previous));
                previous = quarter;
            }
        }
    }

    // Both registers' bytes looked up, each quarter's shuffle table loaded once for the two.
    // Every byte must lie in quarters 0 to lastQuarter: premultiplied colour is not above alpha,
    // so the row of an alpha below 255 needs fewer of them.
    void lookUp(__m256i (&bytes)[2], int lastQuarter) const {
        __m256i sixteen = _mm256_set1_epi8(16);
        // (Kept opaque to the compiler, which would otherwise make a constant of each multiple
        // of 16 the indexes step through, at three instructions each.)
        __asm__("" : "+x"(sixteen));
        __m256i fromLow[2];
        lookUpHalf(bytes, 0, std::min(lastQuarter, 7) + 1, sixteen, fromLow);
        if (lastQuarter < 8) {
            bytes[0] = fromLow[0];
            bytes[1] = fromLow[1];
            return;
        }
        const __m256i bit7 = _mm256_set1_epi8(static_cast<char>(0x80));
        __m256i high[2] = {_mm256_xor_si256(bytes[0], bit7), _mm256_xor_si256(bytes[1], bit7)};
        __m256i fromHigh[2];
        lookUpHalf(high, 8, lastQuarter - 7, sixteen, fromHigh);
        for (int v = 0; v < 2; ++v)
            bytes[v] = _mm256_blendv_epi8(fromLow[v], fromHigh[v], bytes[v]);
    }

private:
    // The entries of bytes below 16 x quarters through the quarters from `first` on, for both
    // registers side by side.
    void lookUpHalf(const __m256i (&bytes)[2], int first, int quarters, __m256i sixteen,
                    __m256i (&entries)[2]) const {
        __m256i index[2] = {bytes[0], bytes[1]};
        for (int v = 0; v < 2; ++v)
            entries[v] = _mm256_shuffle_epi8(differences_[first], index[v]);
        for (int k = 1; k < quarters; ++k) {
            const __m256i table = differences_[first + k];
            for (int v = 0; v < 2; ++v) {
                index[v] = _mm256_sub_epi8(index[v], sixteen);
                entries[v] = _mm256_xor_si256(entries[v], _mm256_shuffle_epi8(table, index[v]));
            }
        }
    }

    __m256i differences_[16] = {};  // (set before use; zero for the compiler's sake)
};

// The blocks of levelsRgba8 without a selection, eight pixels each.
template <bool WithGamma>
struct LookedUpBlocks {
    LevelsScratch& scratch;
    const LevelsVectors& p;
    int shuffledAlpha = -1;  // whose row `shuffles` holds
    ShuffleRow shuffles;

    __attribute__((always_inline)) bool allAre(__m256i alpha, int a) const {
        return _mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(a))) == -1;
    }

    __attribute__((always_inline)) void adjust(std::byte* pixels) {
        const __m256i px = loadRgba8Pixels(pixels);
        const __m256i alpha = rgba8Channel<3>(px);
        if (!allAre(alpha, shuffledAlpha)) {
            const int first = _mm256_cvtsi256_si32(alpha);
            if (allAre(alpha, first) && rowReady<WithGamma>(scratch, first, p)) {
                shuffles.load(scratch.rows() + 256 * first);
                shuffledAlpha = first;
            } else if (!tableCovers<WithGamma>(scratch, alpha, p)) {
                levelsRgba8Block<WithGamma>(pixels, nullptr, p);
                return;
            } else {
                const __m256i base = _mm256_slli_epi32(alpha, 8);
                const __m256i r = lookUp(scratch, _mm256_add_epi32(base, rgba8Channel<0>(px)));
                const __m256i g = lookUp(scratch, _mm256_add_epi32(base, rgba8Channel<1>(px)));
                const __m256i b = lookUp(scratch, _mm256_add_epi32(base, rgba8Channel<2>(px)));
                storeRgba8Lanes(r, g, b, alpha, pixels);
                return;
            }
        }
        __m256i looked[2] = {px, px};
        shuffles.lookUp(looked, lastQuarter(px));
        store(looked[0], px, pixels);
    }

    // The last quarter of the shuffled row the colour bytes of px lie in: that of their alpha
    // where none is above it, as premultiplied colour never is, else the row's last.
    __attribute__((always_inline)) int lastQuarter(__m256i px) const {
        const __m256i alpha = _mm256_set1_epi8(static_cast<char>(shuffledAlpha));
        const bool premultiplied =
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(px, alpha), alpha)) == -1;
        return premultiplied ? shuffledAlpha >> 4 : 15;
    }

    // Sixteen pixels: through the shuffles at once where all have the alpha whose row they
    // hold, else as two blocks.
    __attribute__((always_inline)) void adjustPair(std::byte* pixels) {
        const __m256i px[2] = {loadRgba8Pixels(pixels), loadRgba8Pixels(pixels + 32)};
        if (!allAre(rgba8Channel<3>(px[0]), shuffledAlpha) ||
            !allAre(rgba8Channel<3>(px[1]), shuffledAlpha)) {
            adjust(pixels);
            adjust(pixels + 32);
            return;
        }
        __m256i looked[2] = {px[0], px[1]};
        shuffles.lookUp(looked, std::max(lastQuarter(px[0]), lastQuarter(px[1])));
        store(looked[0], px[0], pixels);
        store(looked[1], px[1], pixels + 32);
    }

    // The looked-up colour bytes with the alpha bytes of px.
    __attribute__((always_inline)) static void store(__m256i looked, __m256i px,
                                                     std::byte* pixels) {
        const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xff000000u));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels),
                            _mm256_blendv_epi8(looked, px, alphaBytes));
    }
};

// Without a selection, each block is looked up in the table by alpha and colour byte. A block
// of one alpha (an opaque layer needs one row, a flat or soft layer a few) goes through the
// shuffles of that alpha's row, loaded when the alpha changes; a block of several alphas
// gathers its entries. A block whose rows the credit cannot pay for is computed directly.
template <bool WithGamma>
void levelsRgba8(std::byte* row, const float* coverage, std::size_t count,
                 const LevelsParameters& parameters, LevelsScratch& scratch) {
    const LevelsVectors p(parameters);
    if (coverage != nullptr) {
        forEachBlock<0, 4>(nullptr, row, coverage, count,
                           [&](const std::byte*, std::byte* pixels, const float* values) {
                               levelsRgba8Block<WithGamma>(pixels, values, p);
                           });
        return;
    }
    LookedUpBlocks<WithGamma> blocks{scratch, p};
    // The blocks in a loop of their own rather than through forEachBlock: a block compiled with
    // FMA (the power) would not be inlined into forEachBlock, compiled without it.
    std::size_t i = 0;
    for (; i + 2 * kBlockPixels <= count; i += 2 * kBlockPixels)
        blocks.adjustPair(row + 4 * i);
    for (; i + kBlockPixels <= count; i += kBlockPixels)
        blocks.adjust(row + 4 * i);
    if (i < count) {
        const std::size_t rest = count - i;
        alignas(32) std::byte tail[4 * kBlockPixels] = {};
        std::memcpy(tail, row + 4 * i, 4 * rest);
        blocks.adjust(tail);
        std::memcpy(row + 4 * i, tail, 4 * rest);
    }
    scratch.credit += static_cast<std::int64_t>(count);
}

template <bool WithGamma>
void levelsRgba16F(std::byte* row, const float* coverage, std::size_t count,
                   const LevelsParameters& parameters, LevelsScratch&) {
    const LevelsVectors p(parameters);
    forEachBlock<0, 8>(nullptr, row, coverage, count,
                       [&](const std::byte*, std::byte* pixels, const float* values) {
                           __m256 in[4];
                           loadHalfPlanes(pixels, in);
                           __m256 out[4];
                           levelsPlanes<WithGamma>(in, out, p);
                           out[3] = in[3];
                           if (values != nullptr) {
                               const __m256 t = _mm256_loadu_ps(values);
                               for (int c = 0; c < 4; ++c)
                                   out[c] = mix(in[c], out[c], t);
                           }
                           storeHalfPlanes(out, pixels);
                       });
}

}  // namespace

void unitPowRowAvx2(const float* x, std::size_t count, float exponent, float* out) {
    const __m256 e = _mm256_set1_ps(exponent);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, unitPow(_mm256_loadu_ps(x + i), e));
    if (i < count) {
        alignas(32) float block[8] = {};
        std::memcpy(block, x + i, (count - i) * sizeof(float));
        _mm256_store_ps(block, unitPow(_mm256_load_ps(block), e));
        std::memcpy(out + i, block, (count - i) * sizeof(float));
    }
}

}  // namespace velvik::gpu::kernels

#pragma GCC pop_options

namespace velvik::gpu::kernels {

InvertRow invertRowAvx2(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8Unorm:
            return invertRgba8;
        case PixelFormat::RGBA16Float:
            return invertRgba16F;
        default:
            return nullptr;
    }
}

LevelsTableRows levelsTableRowsAvx2(PixelFormat format, bool withGamma) {
    if (format != PixelFormat::RGBA8Unorm)
        return nullptr;
    return withGamma ? levelsTableRowsRgba8<true> : levelsTableRowsRgba8<false>;
}

LevelsRow levelsRowAvx2(PixelFormat format, bool withGamma) {
    switch (format) {
        case PixelFormat::RGBA8Unorm:
            return withGamma ? levelsRgba8<true> : levelsRgba8<false>;
        case PixelFormat::RGBA16Float:
            return withGamma ? levelsRgba16F<true> : levelsRgba16F<false>;
        default:
            return nullptr;
    }
}

}  // namespace velvik::gpu::kernels
