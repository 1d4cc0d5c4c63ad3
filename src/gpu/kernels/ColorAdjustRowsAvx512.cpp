// The AVX-512 loops of ColorAdjustRows.h, sixteen pixels a step, the last few pixels of a row
// through masked loads and stores. Half-float levels work on channel planes; 8-bit levels look
// their bytes up (see levelsRgba8 below). The operations are
// those of the AVX2 loop (ColorAdjustRowsAvx2.cpp) on wider vectors, so the bytes are the same:
// where the AVX2 loop's power is exact per value, so is this one, and where it skips the power
// for values clipped to exactly 0 or 1, skipping it or not gives those same values.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "gpu/PixelRows.h"
#include "gpu/kernels/Avx512Pixels.h"
#include "gpu/kernels/ColorAdjustRows.h"

// Everything up to the pop is compiled for AVX-512; the selectors after it run on any CPU.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,f16c")
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() values, which its flow analysis
// takes for uninitialised reads (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace velvik::gpu::kernels {
namespace {

using namespace avx512;

struct LevelsVectors {
    __m512 black, scale, exponent;
    explicit LevelsVectors(const LevelsParameters& p)
        : black(_mm512_set1_ps(p.black)),
          scale(_mm512_set1_ps(p.scale)),
          exponent(_mm512_set1_ps(p.exponent)) {}
};

// 1 / a and a, both 0 where a is not above 0.
struct AlphaTerms {
    __m512 inverse, weight;
};

VELVIK_AVX512_INLINE __mmask16 visibleLanes(__m512 a) {
    return _mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_GT_OQ);
}

VELVIK_AVX512_INLINE AlphaTerms alphaTerms(__m512 a) {
    const __mmask16 visible = visibleLanes(a);
    return {_mm512_maskz_mov_ps(visible, _mm512_div_ps(_mm512_set1_ps(1.0f), a)),
            _mm512_maskz_mov_ps(visible, a)};
}

// The power's input of colour c: c / a through the levels, clamped to 0...1.
VELVIK_AVX512_INLINE __m512 unitInput(__m512 c, const AlphaTerms& alpha, const LevelsVectors& p) {
    const __m512 unpremultiplied = _mm512_mul_ps(c, alpha.inverse);
    return clampUnit(_mm512_mul_ps(_mm512_sub_ps(unpremultiplied, p.black), p.scale));
}

// Whether every value is exactly 0 or 1, which the power gives back unchanged.
VELVIK_AVX512_INLINE bool allClipped(__m512 v) {
    const __mmask16 clipped = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_EQ_OQ) |
                              _mm512_cmp_ps_mask(v, _mm512_set1_ps(1.0f), _CMP_EQ_OQ);
    return clipped == 0xffff;
}

// unitPow of N vectors at once (Avx512Pixels.h's unitPowEach), unless all are clipped.
template <int N>
VELVIK_AVX512_INLINE void powerUnlessClipped(__m512 (&v)[N], __m512 exponent) {
    bool clipped = true;
    for (int i = 0; i < N; ++i)
        clipped = clipped && allClipped(v[i]);
    if (!clipped)
        unitPowEach(v, exponent);
}

// values[i] = unitPow(values[i], exponent) for N vectors of sixteen, in place, unless all are
// clipped.
template <int N>
VELVIK_AVX512_INLINE void powerInPlace(float* values, __m512 exponent) {
    __m512 v[N];
    for (int i = 0; i < N; ++i)
        v[i] = _mm512_load_ps(values + i * kBlockPixels);
    powerUnlessClipped(v, exponent);
    for (int i = 0; i < N; ++i)
        _mm512_store_ps(values + i * kBlockPixels, v[i]);
}

// Without the power: c / a through the levels, times a, for each colour plane.
VELVIK_AVX512_INLINE void linearLevelsPlanes(const __m512 in[4], __m512 out[3],
                                             const LevelsVectors& p) {
    const AlphaTerms alpha = alphaTerms(in[3]);
    for (int c = 0; c < 3; ++c)
        out[c] = _mm512_mul_ps(unitInput(in[c], alpha, p), alpha.weight);
}

// The table row of one alpha byte (LevelsScratch), sixteen colour bytes a step, by the
// operations of the AVX2 loop's row.
template <bool WithGamma>
void buildLevelsRow(LevelsScratch& scratch, int alpha, const LevelsParameters& parameters) {
    const LevelsVectors p(parameters);
    const AlphaTerms terms = alphaTerms(fromUnorm8(_mm512_set1_epi32(alpha)));
    std::uint8_t* entries = scratch.own.adjusted + 256 * alpha;
    // Eight steps at a time, as the half-float loop takes its powers.
    constexpr int kSteps = 8;
    for (int c = 0; c < 256; c += kSteps * static_cast<int>(kBlockPixels)) {
        __m512 v[kSteps];
        for (int j = 0; j < kSteps; ++j) {
            const __m512i colour = _mm512_add_epi32(
                _mm512_set1_epi32(c + j * static_cast<int>(kBlockPixels)),
                _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            v[j] = unitInput(fromUnorm8(colour), terms, p);
        }
        if constexpr (WithGamma)
            powerUnlessClipped(v, p.exponent);
        for (int j = 0; j < kSteps; ++j) {
            const __m512 adjusted = _mm512_mul_ps(v[j], terms.weight);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + c + j * kBlockPixels),
                             _mm512_cvtepi32_epi8(toUnorm8(adjusted)));
        }
    }
    scratch.built[alpha] = 1;
    ++scratch.builtRows;
    scratch.credit -= levelsRowCost(WithGamma);
}

// Sixteen RGBA16Float pixels, the first rest of them (all where rest >= 16), to planes. Each
// 128-bit lane of a plane takes one pixel of each run of four: lane l, element j holds pixel
// 4 j + l, the order a 4 x 4 transpose of each lane gives.
VELVIK_AVX512_INLINE void loadHalfPlanes(const std::byte* p, std::size_t rest, __m512 planes[4]) {
    __m512 quads[4];
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t pixels = rest > 4 * q ? rest - 4 * q : 0;
        const auto lanes = static_cast<__mmask16>(pixels >= 4 ? 0xffff : (1u << (4 * pixels)) - 1);
        quads[q] = _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(lanes, p + 32 * q));
    }
    const __m512 rg01 = _mm512_unpacklo_ps(quads[0], quads[1]);
    const __m512 ba01 = _mm512_unpackhi_ps(quads[0], quads[1]);
    const __m512 rg23 = _mm512_unpacklo_ps(quads[2], quads[3]);
    const __m512 ba23 = _mm512_unpackhi_ps(quads[2], quads[3]);
    planes[0] = _mm512_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0));
    planes[1] = _mm512_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2));
    planes[2] = _mm512_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0));
    planes[3] = _mm512_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 2, 3, 2));
}

VELVIK_AVX512_INLINE void storeHalfPlanes(const __m512 planes[4], std::size_t rest, std::byte* p) {
    const __m512 rg02 = _mm512_unpacklo_ps(planes[0], planes[1]);
    const __m512 rg13 = _mm512_unpackhi_ps(planes[0], planes[1]);
    const __m512 ba02 = _mm512_unpacklo_ps(planes[2], planes[3]);
    const __m512 ba13 = _mm512_unpackhi_ps(planes[2], planes[3]);
    const __m512 quads[4] = {_mm512_shuffle_ps(rg02, ba02, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_ps(rg02, ba02, _MM_SHUFFLE(3, 2, 3, 2)),
                             _mm512_shuffle_ps(rg13, ba13, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_ps(rg13, ba13, _MM_SHUFFLE(3, 2, 3, 2))};
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t pixels = rest > 4 * q ? rest - 4 * q : 0;
        const auto lanes = static_cast<__mmask16>(pixels >= 4 ? 0xffff : (1u << (4 * pixels)) - 1);
        _mm256_mask_storeu_epi16(p + 32 * q, lanes,
                                 _mm512_cvtps_ph(quads[q], _MM_FROUND_TO_NEAREST_INT));
    }
}

// Per-pixel values (the selection) in the planes' order.
VELVIK_AVX512_INLINE __m512 loadPlaneValues(const float* values, std::size_t rest) {
    const __m512 t = _mm512_maskz_loadu_ps(laneMask(rest), values);
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_permutexvar_ps(order, t);
}

// Without the power, one pass of sixteen pixels a step.
void levelsRgba16FLinear(std::byte* row, const float* coverage, std::size_t count,
                         const LevelsVectors& p) {
    for (std::size_t i = 0; i < count; i += kBlockPixels) {
        const std::size_t rest = count - i;
        std::byte* pixels = row + 8 * i;
        __m512 in[4];
        loadHalfPlanes(pixels, rest, in);
        __m512 out[4];
        linearLevelsPlanes(in, out, p);
        out[3] = in[3];
        if (coverage != nullptr) {
            const __m512 t = loadPlaneValues(coverage + i, rest);
            for (int c = 0; c < 4; ++c)
                out[c] = mix(in[c], out[c], t);
        }
        storeHalfPlanes(out, rest, pixels);
    }
}

// The chunk's planes between the passes of levelsRgba16F, sixteen values per step of each.
struct HalfLevelsPlanes {
    alignas(64) float in[4][kRowChunkPixels];
    alignas(64) float power[3][kRowChunkPixels];  // the power's inputs, then its results
};

// With the power, the chunk goes through three passes: to planes and the power's inputs, the
// power over those inputs as one flat run, then the weights, the selection and the store. A
// power is a long chain of dependent operations, which a flat run of independent ones lets the
// CPU overlap; computed inside the pixel step it leaves the CPU waiting.
void levelsRgba16FWithGamma(std::byte* row, const float* coverage, std::size_t count,
                            const LevelsVectors& p) {
    HalfLevelsPlanes planes;
    for (std::size_t i = 0; i < count; i += kBlockPixels) {
        __m512 in[4];
        loadHalfPlanes(row + 8 * i, count - i, in);
        const AlphaTerms alpha = alphaTerms(in[3]);
        for (int c = 0; c < 4; ++c)
            _mm512_store_ps(planes.in[c] + i, in[c]);
        for (int c = 0; c < 3; ++c)
            _mm512_store_ps(planes.power[c] + i, unitInput(in[c], alpha, p));
    }
    // Eight vectors at a time, then two, then one: the more powers the CPU has in flight, the
    // better it overlaps their chains (eight take about 30% less time per value than two). The
    // power gives 0 and 1 back exactly, so values all clipped to those skip it.
    const std::size_t vectors = (count + kBlockPixels - 1) / kBlockPixels;
    for (int c = 0; c < 3; ++c) {
        float* values = planes.power[c];
        std::size_t i = 0;
        for (; i + 8 <= vectors; i += 8)
            powerInPlace<8>(values + i * kBlockPixels, p.exponent);
        for (; i + 2 <= vectors; i += 2)
            powerInPlace<2>(values + i * kBlockPixels, p.exponent);
        if (i < vectors)
            powerInPlace<1>(values + i * kBlockPixels, p.exponent);
    }
    for (std::size_t i = 0; i < count; i += kBlockPixels) {
        const std::size_t rest = count - i;
        __m512 out[4];
        out[3] = _mm512_load_ps(planes.in[3] + i);
        const __m512 weight = _mm512_maskz_mov_ps(visibleLanes(out[3]), out[3]);
        for (int c = 0; c < 3; ++c)
            out[c] = _mm512_mul_ps(_mm512_load_ps(planes.power[c] + i), weight);
        if (coverage != nullptr) {
            const __m512 t = loadPlaneValues(coverage + i, rest);
            for (int c = 0; c < 4; ++c)
                out[c] = mix(_mm512_load_ps(planes.in[c] + i), out[c], t);
        }
        storeHalfPlanes(out, rest, row + 8 * i);
    }
}

template <bool WithGamma>
void levelsRgba16F(std::byte* row, const float* coverage, std::size_t count,
                   const LevelsParameters& parameters, LevelsScratch&) {
    const LevelsVectors p(parameters);
    if constexpr (WithGamma) {
        levelsRgba16FWithGamma(row, coverage, count, p);
    } else {
        levelsRgba16FLinear(row, coverage, count, p);
    }
}

// The table row of one alpha byte in scratch, built now if it is not yet and the credit
// allows. False when the row is not there.
bool levelsTableRowAvx512(LevelsScratch& scratch, int alpha, const LevelsParameters& parameters,
                          bool withGamma) {
    if (scratch.built[alpha] != 0)
        return true;
    if (scratch.credit < levelsRowCost(withGamma))
        return false;
    if (withGamma) {
        buildLevelsRow<true>(scratch, alpha, parameters);
    } else {
        buildLevelsRow<false>(scratch, alpha, parameters);
    }
    return true;
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options

// The 8-bit loop also needs VBMI's byte permutes, which not every AVX-512 CPU has.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,f16c")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace velvik::gpu::kernels {
namespace {

using namespace avx512;

// The table row of one alpha byte (ColorAdjustRows.h's LevelsScratch) in four registers, which
// two byte permutes and a blend look sixty-four bytes up in.
struct ByteTable {
    __m512i quarters[4];

    void load(const std::uint8_t* row) {
        for (int q = 0; q < 4; ++q)
            quarters[q] = _mm512_loadu_si512(row + 64 * q);
    }

    __m512i lookUp(__m512i bytes) const {
        const __m512i low = _mm512_permutex2var_epi8(quarters[0], bytes, quarters[1]);
        const __m512i high = _mm512_permutex2var_epi8(quarters[2], bytes, quarters[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
    }
};

// Whether the table holds the rows of the alphas of the lanes given, building the missing ones
// while the credit lasts.
template <bool WithGamma>
bool rowsBuilt(__m512i alpha, __mmask16 lanes, LevelsScratch& scratch,
               const LevelsParameters& parameters) {
    alignas(64) std::uint32_t alphas[kBlockPixels];
    _mm512_store_si512(alphas, alpha);
    for (unsigned m = lanes; m != 0; m &= m - 1) {
        const std::uint32_t a = alphas[__builtin_ctz(m)];
        if (scratch.built[a] == 0 &&
            !levelsTableRowAvx512(scratch, static_cast<int>(a), parameters, WithGamma)) {
            return false;
        }
    }
    return true;
}

// N listed pixels' colour bytes, each replaced in place by its entry in the row of the pixel's
// alpha: all 3 N lookups before any store. A byte store may alias any later load, so the
// compiler keeps each pixel's loads behind the previous pixel's stores; grouped, the loads give
// the CPU more of them to overlap. Listed positions differ, so no pixel's stores change
// another's bytes.
template <std::size_t N>
VELVIK_AVX512_INLINE void lookUpPixels(std::uint8_t* bytes, const std::uint32_t* positions,
                                       const std::uint8_t* rows) {
    std::uint8_t* pixels[N];
    const std::uint8_t* entries[N];
    for (std::size_t j = 0; j < N; ++j) {
        pixels[j] = bytes + 4 * positions[j];
        entries[j] = rows + 256 * pixels[j][3];
    }
    std::uint8_t adjusted[N][3];
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t c = 0; c < 3; ++c)
            adjusted[j][c] = entries[j][pixels[j][c]];
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t c = 0; c < 3; ++c)
            pixels[j][c] = adjusted[j][c];
}

// The listed pixels looked up in place (lookUpPixels), four at a time: the whole kernel runs
// about 5% faster on varied pixels than one at a time, more on a core whose sibling thread is
// busy. Byte loads and stores beat gathering the entries sixteen pixels at a time (a gather
// costs about a load a lane, and the shifts around it come on top), and they put each pixel
// back where it is without a second pass.
void lookUpListed(std::byte* row, const std::uint32_t* positions, std::size_t listed,
                  const std::uint8_t* rows) {
    constexpr std::size_t kStep = 4;
    auto* bytes = reinterpret_cast<std::uint8_t*>(row);
    std::size_t k = 0;
    for (; k + kStep <= listed; k += kStep)
        lookUpPixels<kStep>(bytes, positions + k, rows);
    for (; k < listed; ++k)
        lookUpPixels<1>(bytes, positions + k, rows);
}

// The blocks of levelsRgba8. AllRows where every table row is built (the kernel's shared
// table): no block then needs a row built or the AVX2 loop, and without those branches and
// calls the compiler keeps the table row and its alpha in registers, which takes about a third
// off the blocks' time.
template <bool WithGamma, bool AllRows>
void levelsRgba8Blocks(std::byte* row, std::size_t count, const LevelsParameters& parameters,
                       LevelsScratch& scratch) {
    constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;
    ByteTable table;
    __m512i tableAlpha = _mm512_set1_epi32(-1);
    // (Room past the chunk for whole-register stores.)
    std::uint32_t otherPositions[kRowChunkPixels + kBlockPixels];
    std::size_t otherCount = 0;
    __m512i position = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i step = _mm512_set1_epi32(static_cast<int>(kBlockPixels));
    for (std::size_t i = 0; i < count;
         i += kBlockPixels, position = _mm512_add_epi32(position, step)) {
        const std::size_t rest = count - i;
        const __mmask16 lanes = laneMask(rest);
        std::byte* pixels = row + 4 * i;
        const __m512i px = _mm512_maskz_loadu_epi32(lanes, pixels);
        const __m512i alpha = _mm512_srli_epi32(px, 24);
        __mmask16 inTable = _mm512_mask_cmpeq_epi32_mask(lanes, alpha, tableAlpha);
        if (__builtin_popcount(inTable) < 8) {
            const int candidate = _mm_cvtsi128_si32(_mm512_castsi512_si128(alpha));
            const __m512i candidates = _mm512_set1_epi32(candidate);
            const __mmask16 same = _mm512_mask_cmpeq_epi32_mask(lanes, alpha, candidates);
            if (__builtin_popcount(same) > __builtin_popcount(inTable) &&
                (AllRows || levelsTableRowAvx512(scratch, candidate, parameters, WithGamma))) {
                table.load(scratch.rows() + 256 * candidate);
                tableAlpha = candidates;
                inTable = same;
            }
        }
        const __mmask16 others = lanes & static_cast<__mmask16>(~inTable);
        if constexpr (!AllRows) {
            if (others != 0 && scratch.builtRows != 256 &&
                !rowsBuilt<WithGamma>(alpha, others, scratch, parameters)) {
                const std::size_t n = rest < kBlockPixels ? rest : kBlockPixels;
                levelsRowAvx2(PixelFormat::RGBA8Unorm, WithGamma)(pixels, nullptr, n, parameters,
                                                                  scratch);
                scratch.credit -= static_cast<std::int64_t>(n);  // counted below with the rest
                continue;
            }
        }
        if (inTable != 0) {  // (else the table may not be loaded yet)
            const __m512i looked = _mm512_mask_blend_epi8(kAlphaBytes, table.lookUp(px), px);
            _mm512_mask_storeu_epi32(pixels, inTable, looked);
        }
        // The others' places are listed, compressed in registers (a compressing store is slow
        // on some CPUs) and stored whole, the lanes past the listed ones overwritten by the
        // next block's.
        _mm512_storeu_si512(otherPositions + otherCount,
                            _mm512_maskz_compress_epi32(others, position));
        otherCount += static_cast<std::size_t>(__builtin_popcount(others));
    }
    lookUpListed(row, otherPositions, otherCount, scratch.rows());
    scratch.credit += static_cast<std::int64_t>(count);
}

// Without a selection, RGBA8 levels look every pixel up in the AVX2 loop's table (by alpha and
// colour byte, its rows built here by the same operations sixteen bytes a step), so they store
// its bytes. The row of the alpha most pixels of a block share sits in registers; the blocks'
// other pixels are listed and looked up after the last block (lookUpListed), without a branch
// per block. A block with an alpha whose row the credit cannot pay for goes through the AVX2 loop,
// as does a selection.
template <bool WithGamma>
void levelsRgba8(std::byte* row, const float* coverage, std::size_t count,
                 const LevelsParameters& parameters, LevelsScratch& scratch) {
    if (coverage != nullptr) {
        levelsRowAvx2(PixelFormat::RGBA8Unorm, WithGamma)(row, coverage, count, parameters,
                                                          scratch);
    } else if (scratch.builtRows == 256) {
        levelsRgba8Blocks<WithGamma, true>(row, count, parameters, scratch);
    } else {
        levelsRgba8Blocks<WithGamma, false>(row, count, parameters, scratch);
    }
}

bool byteLookupsSupported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return supported;
}

}  // namespace
}  // namespace velvik::gpu::kernels

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace velvik::gpu::kernels {

LevelsRow levelsRowAvx512(PixelFormat format, bool withGamma) {
    switch (format) {
        case PixelFormat::RGBA8Unorm:
            if (!byteLookupsSupported())
                return nullptr;
            return withGamma ? levelsRgba8<true> : levelsRgba8<false>;
        case PixelFormat::RGBA16Float:
            return withGamma ? levelsRgba16F<true> : levelsRgba16F<false>;
        default:
            return nullptr;
    }
}

}  // namespace velvik::gpu::kernels
