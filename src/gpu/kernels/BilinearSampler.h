#pragma once

// The transform kernels' bilinear sampler: TexelFetcher<F, ClampToZero>::bilinear with the
// same results, split so that a sample's column and row can be found apart (an axis-aligned
// map finds each once), reading the four texels without bounds checks wherever they all lie
// inside, and converting two neighbouring texels at once where the CPU allows.

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/PixelFormat.h"
#include "gpu/Texture.h"
#include "gpu/kernels/Sampling.h"

namespace velvik::gpu::kernels {

// Four channels in one register: the bilinear blend is three vector lerps, lane for lane the
// arithmetic of TexelFetcher::bilinear.
typedef float Float4 __attribute__((vector_size(16)));

// Texel p of format F as four floats, as TexelFetcher reads it.
template <PixelFormat F>
Float4 loadTexel(const std::byte* p) {
    float values[4];
    TexelFormat<F>::load(p, values);
    Float4 texel;
    std::memcpy(&texel, values, sizeof texel);
    return texel;
}

// Two neighbouring texels from p, one at a time.
template <PixelFormat F>
struct PortablePairs {
    static void load(const std::byte* p, Float4& left, Float4& right) {
        left = loadTexel<F>(p);
        right = loadTexel<F>(p + TexelFormat<F>::kBytes);
    }
};

#if !defined(VELVIK_FORCE_SCALAR) && defined(__x86_64__)
// Two neighbouring texels from p, the display formats converted in one F16C or AVX2 step:
// the same values (halves widen exactly; bytes become v x (1 / 255) as ever). Only for code
// compiled for x86-64-v3 that runs where fastPixelLoopsActive().
template <PixelFormat F>
struct F16CPairs {
    __attribute__((target("avx2,f16c"))) static void load(const std::byte* p, Float4& left,
                                                          Float4& right) {
        if constexpr (F == PixelFormat::RGBA16Float) {
            const __m256 both =
                _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            left = Float4(_mm256_castps256_ps128(both));
            right = Float4(_mm256_extractf128_ps(both, 1));
        } else if constexpr (F == PixelFormat::RGBA8Unorm) {
            const __m256i bytes =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
            const __m256 both =
                _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(1.0f / 255.0f));
            left = Float4(_mm256_castps256_ps128(both));
            right = Float4(_mm256_extractf128_ps(both, 1));
        } else {
            PortablePairs<F>::load(p, left, right);
        }
    }
};
#endif

// Where a coordinate falls along one axis: the texel left of (above) it and the weight of the
// next one. Beyond one texel outside everything reads zero; NaN fails too.
struct BilinearAxisSample {
    std::int64_t index = 0;
    float weight = 0;
    bool inside = false;
};

// The sample of a coordinate along an axis of `limit` - 1 texels.
inline BilinearAxisSample bilinearAxisSample(float coordinate, float limit) {
    if (!(coordinate > -1.0f && coordinate < limit))
        return {};
    const float x = coordinate - 0.5f;
    const float fx = std::floor(x);
    return {static_cast<std::int64_t>(fx), x - fx, true};
}

// Samples one texture of format F, reading texel pairs with Pairs (PortablePairs<F> or,
// in code compiled for x86-64-v3, F16CPairs<F>). Holds a pointer to the texture's memory.
template <PixelFormat F, class Pairs>
class BilinearSampler {
public:
    explicit BilinearSampler(const Texture& texture)
        : fetcher_(texture),
          width_(texture.width()),
          height_(texture.height()),
          widthLimit_(static_cast<float>(texture.width()) + 1.0f),
          heightLimit_(static_cast<float>(texture.height()) + 1.0f),
          prefetchWidth_(static_cast<float>(texture.width() - 1)),
          prefetchHeight_(static_cast<float>(texture.height() - 1)),
          bytesPerRow_(texture.bytesPerRow()) {}

    // Asks for the lines a later sample at (u, v) reads: a rotated row walks the source
    // diagonally, which the hardware prefetcher does not follow.
    void prefetch(float u, float v) const {
        if (!(u >= 0.5f && v >= 0.5f && u < prefetchWidth_ && v < prefetchHeight_))
            return;
        const std::byte* p = fetcher_.address(static_cast<std::int64_t>(u - 0.5f),
                                              static_cast<std::int64_t>(v - 0.5f));
        __builtin_prefetch(p);
        __builtin_prefetch(p + bytesPerRow_);
    }

    using AxisSample = BilinearAxisSample;

    AxisSample column(float u) const { return bilinearAxisSample(u, widthLimit_); }
    AxisSample row(float v) const { return bilinearAxisSample(v, heightLimit_); }

    Float4 bilinear(float u, float v) const { return blend(column(u), row(v)); }

    // The bytes of texel (i, j), which must lie inside the texture, and the stride of its rows.
    const std::byte* address(std::int64_t i, std::int64_t j) const {
        return fetcher_.address(i, j);
    }
    std::size_t bytesPerRow() const { return bytesPerRow_; }

    // The bilinear blend at a column and row sample (zero when either is outside).
    Float4 blend(const AxisSample& sx, const AxisSample& sy) const {
        if (!(sx.inside && sy.inside))
            return Float4{0, 0, 0, 0};
        const std::int64_t i = sx.index;
        const std::int64_t j = sy.index;
        const float tx = sx.weight;
        const float ty = sy.weight;
        Float4 t00, t10, t01, t11;
        if (i >= 0 && j >= 0 && i + 1 < width_ && j + 1 < height_) {
            const std::byte* p = fetcher_.address(i, j);
            Pairs::load(p, t00, t10);
            Pairs::load(p + bytesPerRow_, t01, t11);
        } else {
            t00 = texel(i, j);
            t10 = texel(i + 1, j);
            t01 = texel(i, j + 1);
            t11 = texel(i + 1, j + 1);
        }
        const Float4 top = t00 + (t10 - t00) * tx;
        const Float4 bottom = t01 + (t11 - t01) * tx;
        return top + (bottom - top) * ty;
    }

private:
    Float4 texel(std::int64_t i, std::int64_t j) const {
        float values[4];
        fetcher_.texel(i, j, values);
        Float4 texel;
        std::memcpy(&texel, values, sizeof texel);
        return texel;
    }

    TexelFetcher<F, SamplerAddressMode::ClampToZero> fetcher_;
    std::int64_t width_;
    std::int64_t height_;
    float widthLimit_;
    float heightLimit_;
    // Positions below these read texels inside (the float conversion of a large size may
    // round up, so one texel is kept in hand on each axis).
    float prefetchWidth_;
    float prefetchHeight_;
    std::size_t bytesPerRow_;
};

}  // namespace velvik::gpu::kernels
