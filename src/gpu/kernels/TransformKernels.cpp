#include "gpu/kernels/TransformKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/Sampling.h"
#include "gpu/kernels/SimdRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// Source position of a destination pixel centre (px, py): (a px + c py + tx, b px + d py + ty).
struct SourceMap {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// Destination pixels whose centres lie in [left, right) x [top, bottom) are sampled, the
// others become 0.
struct SampledArea {
    double left = -1.0e300, top = -1.0e300, right = 1.0e300, bottom = 1.0e300;
};

void zeroBytes(Texture& texture, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (x0 >= x1)
        return;
    const std::size_t bpp = texture.bytesPerPixel();
    std::memset(texture.deviceRow(y) + static_cast<std::size_t>(x0) * bpp, 0,
                static_cast<std::size_t>(x1 - x0) * bpp);
}

// A source coordinate as the fetcher takes it; values far beyond any texture are brought
// in first so the conversion to float is defined (they read as 0 all the same).
float toPosition(double v) {
    return static_cast<float>(std::clamp(v, -1.0e9, 1.0e9));
}

// First index whose centre i + 0.5 is at or beyond edge, limited to [lo, hi].
std::int64_t firstCentreAtOrAfter(double edge, std::int64_t lo, std::int64_t hi) {
    const double i =
        std::ceil(std::clamp(edge - 0.5, static_cast<double>(lo), static_cast<double>(hi)));
    return static_cast<std::int64_t>(i);
}

// How many bilinear taps a destination pixel averages along each of its axes: one down to
// half size (a 1:1 map copies exactly, enlargements stay sharp, and one bilinear tap, two
// source pixels wide, still covers the footprint), else enough that neighbouring taps are
// at most two source pixels apart, so stronger reductions do not alias. Capped to bound the
// cost of extreme reductions.
struct TapGrid {
    int x = 1;
    int y = 1;
};

constexpr int kMaxTapsPerAxis = 8;

// Destination columns are sampled in strips this wide.
constexpr std::int64_t kStripPixels = 64;
// How many pixels ahead along a row the sampler prefetches.
constexpr double kPrefetchAhead = 12;

TapGrid tapGrid(const SourceMap& map) {
    const auto taps = [](double footprint) {
        return static_cast<int>(std::clamp(std::ceil(footprint / 2 - 1.0e-6), 1.0,
                                           static_cast<double>(kMaxTapsPerAxis)));
    };
    return {taps(std::hypot(map.a, map.b)), taps(std::hypot(map.c, map.d))};
}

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
// the same values (halves widen exactly; bytes become v x (1 / 255) as ever). Only for
// sampleWithF16C, which runs only where fastPixelLoopsActive().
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

// TexelFetcher<F, ClampToZero>::bilinear with the same results, for the hot loop: texels are
// loaded without bounds checks when all four lie inside, as they do for all but the border.
template <PixelFormat F, class Pairs>
class BilinearSampler {
public:
    explicit BilinearSampler(const Texture& texture)
        : data_(texture.deviceData()),
          width_(texture.width()),
          height_(texture.height()),
          widthLimit_(static_cast<float>(texture.width()) + 1.0f),
          heightLimit_(static_cast<float>(texture.height()) + 1.0f),
          bytesPerRow_(texture.bytesPerRow()) {}

    // Asks for the lines a later sample at (u, v) reads: a rotated row walks the source
    // diagonally, which the hardware prefetcher does not follow.
    void prefetch(double u, double v) const {
        if (!(u >= 0.5 && v >= 0.5 && u < static_cast<double>(width_) &&
              v < static_cast<double>(height_ - 1)))
            return;
        const std::byte* p =
            address(static_cast<std::int64_t>(u - 0.5), static_cast<std::int64_t>(v - 0.5));
        __builtin_prefetch(p);
        __builtin_prefetch(p + bytesPerRow_);
    }

    // Where a coordinate falls along one axis: the texel left of (above) it and the weight of
    // the next one. Beyond one texel outside everything reads zero; NaN fails too.
    struct AxisSample {
        std::int64_t index = 0;
        float weight = 0;
        bool inside = false;
    };

    AxisSample column(float u) const { return axisSample(u, widthLimit_); }
    AxisSample row(float v) const { return axisSample(v, heightLimit_); }

    Float4 bilinear(float u, float v) const { return blend(column(u), row(v)); }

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
            const std::byte* p = address(i, j);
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
    static AxisSample axisSample(float coordinate, float limit) {
        if (!(coordinate > -1.0f && coordinate < limit))
            return {};
        const float x = coordinate - 0.5f;
        const float fx = std::floor(x);
        return {static_cast<std::int64_t>(fx), x - fx, true};
    }

    Float4 texel(std::int64_t i, std::int64_t j) const {
        if (i < 0 || j < 0 || i >= width_ || j >= height_)
            return Float4{0, 0, 0, 0};
        return loadTexel<F>(address(i, j));
    }

    const std::byte* address(std::int64_t i, std::int64_t j) const {
        return data_ + static_cast<std::size_t>(j) * bytesPerRow_ +
               static_cast<std::size_t>(i) * TexelFormat<F>::kBytes;
    }

    const std::byte* data_;
    std::int64_t width_;
    std::int64_t height_;
    float widthLimit_;
    float heightLimit_;
    std::size_t bytesPerRow_;
};

// The columns [first, end) of a destination row whose samples can read anything but zero:
// the pixels whose centre maps (give or take the spread of the taps) to within one texel of
// the source, found from the map's linear form with a margin of whole pixels so that rounding
// never drops one. The pixels outside read zero in every tap; those inside are computed as
// ever, so the interval may be generous but never short.
struct CoveredSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;
};

// The px of [lo, hi] for which lo < scale px + offset < hi, widened by two pixels each way,
// as a range of doubles clamped to [lo, hi].
void narrowSpan(double scale, double offset, double below, double above, double& lo, double& hi) {
    if (lo > hi)
        return;
    if (scale == 0.0) {
        if (!(offset > below && offset < above))
            hi = lo - 1;  // empty
        return;
    }
    double a = (below - offset) / scale;
    double b = (above - offset) / scale;
    if (a > b)
        std::swap(a, b);
    lo = std::max(lo, a - 2.0);
    hi = std::min(hi, b + 2.0);
}

CoveredSpan coveredSpan(const SourceMap& map, const TapGrid& taps, double py,
                        std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t first,
                        std::int64_t end) {
    // Taps spread up to half a destination pixel from the centre along each axis; a source
    // coordinate within a texel beyond the edge still reads; one more for float rounding.
    const double spreadU =
        (taps.x > 1 || taps.y > 1) ? 0.5 * (std::fabs(map.a) + std::fabs(map.c)) : 0;
    const double spreadV =
        (taps.x > 1 || taps.y > 1) ? 0.5 * (std::fabs(map.b) + std::fabs(map.d)) : 0;
    const double marginU = 2.0 + spreadU + 1.0e-6 * static_cast<double>(sourceWidth);
    const double marginV = 2.0 + spreadV + 1.0e-6 * static_cast<double>(sourceHeight);
    double lo = static_cast<double>(first) + 0.5;
    double hi = static_cast<double>(end) - 0.5;
    narrowSpan(map.a, map.c * py + map.tx, -marginU, static_cast<double>(sourceWidth) + marginU, lo,
               hi);
    narrowSpan(map.b, map.d * py + map.ty, -marginV, static_cast<double>(sourceHeight) + marginV,
               lo, hi);
    if (!(lo <= hi))
        return {first, first};
    // Pixel x has its centre at x + 0.5.
    const auto from = static_cast<std::int64_t>(std::floor(lo - 0.5));
    const auto to = static_cast<std::int64_t>(std::ceil(hi - 0.5)) + 1;
    return {std::clamp(from, first, end), std::clamp(to, first, end)};
}

// The mean of taps.x x taps.y bilinear samples spread evenly over the destination pixel
// centred on (px, py) (premultiplied values, so a plain mean is right).
template <class Sampler>
Float4 averageTaps(const Sampler& sampler, const SourceMap& map, const TapGrid& taps,
                   const double* offsetsX, const double* offsetsY, double px, double py) {
    Float4 sum{0, 0, 0, 0};
    for (int j = 0; j < taps.y; ++j) {
        const double y = py + offsetsY[j] - 0.5;
        const double rowU = map.c * y;
        const double rowV = map.d * y;
        for (int i = 0; i < taps.x; ++i) {
            const double x = px + offsetsX[i] - 0.5;
            sum += sampler.bilinear(toPosition(map.a * x + rowU + map.tx),
                                    toPosition(map.b * x + rowV + map.ty));
        }
    }
    return sum * (1.0f / static_cast<float>(taps.x * taps.y));
}

template <PixelFormat F, class Pairs>
void sampleBlock(const Texture& source, Texture& destination, const PixelBlock& block,
                 const SourceMap& map, const SampledArea& area) {
    const BilinearSampler<F, Pairs> sampler(source);
    const TapGrid taps = tapGrid(map);
    // Where each tap sits within the pixel, as an offset from its left (top) edge.
    double offsetsX[kMaxTapsPerAxis];
    double offsetsY[kMaxTapsPerAxis];
    for (int i = 0; i < taps.x; ++i)
        offsetsX[i] = (i + 0.5) / taps.x;
    for (int j = 0; j < taps.y; ++j)
        offsetsY[j] = (j + 0.5) / taps.y;
    const std::size_t bpp = destination.bytesPerPixel();
    const std::int64_t in0 = firstCentreAtOrAfter(area.left, block.x0, block.x1);
    const std::int64_t in1 = std::max(in0, firstCentreAtOrAfter(area.right, block.x0, block.x1));
    std::array<Float4, kStripPixels> pixels;
    // Strip by strip, so that a rotated row's reads, which cross many source rows, find
    // those rows' lines still cached from the row above.
    // An axis-aligned map (scaling, mirroring): a column's source coordinates are the same in
    // every row (c y is a zero of c's sign for every tap row y > 0) and a row's in every
    // column, so each column's tap samples are found once per strip and each row's once.
    const bool separable = map.b == 0.0 && map.c == 0.0;
    const auto columnTaps = static_cast<std::size_t>(taps.x);
    using AxisSample = typename BilinearSampler<F, Pairs>::AxisSample;
    std::array<AxisSample, kStripPixels * kMaxTapsPerAxis> columns;
    std::array<AxisSample, kMaxTapsPerAxis> rows;
    for (std::int64_t x0 = block.x0; x0 < block.x1; x0 += kStripPixels) {
        const std::int64_t x1 = std::min(block.x1, x0 + kStripPixels);
        if (separable) {
            for (std::int64_t x = x0; x < x1; ++x) {
                const double px = static_cast<double>(x) + 0.5;
                AxisSample* column = &columns[static_cast<std::size_t>(x - x0) * columnTaps];
                if (taps.x == 1 && taps.y == 1) {
                    column[0] = sampler.column(toPosition(map.a * px + (map.c * 0.5 + map.tx)));
                    continue;
                }
                for (std::size_t i = 0; i < columnTaps; ++i) {
                    const double tapX = px + offsetsX[i] - 0.5;
                    column[i] = sampler.column(toPosition(map.a * tapX + map.c * 0.5 + map.tx));
                }
            }
        }
        const std::int64_t stripIn0 = std::clamp(in0, x0, x1);
        const std::int64_t stripIn1 = std::clamp(in1, x0, x1);
        for (std::int64_t y = block.y0; y < block.y1; ++y) {
            const double py = static_cast<double>(y) + 0.5;
            const CoveredSpan span = py < area.top || py >= area.bottom
                                         ? CoveredSpan{x0, x0}
                                         : coveredSpan(map, taps, py, source.width(),
                                                       source.height(), stripIn0, stripIn1);
            if (span.first == span.end) {
                zeroBytes(destination, y, x0, x1);
                continue;
            }
            zeroBytes(destination, y, x0, span.first);
            const double rowU = map.c * py + map.tx;
            const double rowV = map.d * py + map.ty;
            const auto n = static_cast<std::size_t>(span.end - span.first);
            if (separable && taps.x == 1 && taps.y == 1) {
                // The columns' samples were found once for the strip.
                const auto sy = sampler.row(toPosition(map.b * 0.5 + rowV));
                const auto offset = static_cast<std::size_t>(span.first - x0);
                for (std::size_t k = 0; k < n; ++k)
                    pixels[k] = sampler.blend(columns[offset + k], sy);
            } else if (separable) {
                for (int j = 0; j < taps.y; ++j) {
                    const double tapY = py + offsetsY[j] - 0.5;
                    rows[static_cast<std::size_t>(j)] =
                        sampler.row(toPosition(map.b * 0.5 + map.d * tapY + map.ty));
                }
                const float scale = 1.0f / static_cast<float>(taps.x * taps.y);
                const AxisSample* column =
                    &columns[static_cast<std::size_t>(span.first - x0) * columnTaps];
                for (std::size_t k = 0; k < n; ++k, column += columnTaps) {
                    Float4 sum{0, 0, 0, 0};
                    for (std::size_t j = 0; j < static_cast<std::size_t>(taps.y); ++j) {
                        for (std::size_t i = 0; i < columnTaps; ++i)
                            sum += sampler.blend(column[i], rows[j]);
                    }
                    pixels[k] = sum * scale;
                }
            } else if (taps.x == 1 && taps.y == 1) {
                for (std::size_t k = 0; k < n; ++k) {
                    const double px =
                        static_cast<double>(span.first + static_cast<std::int64_t>(k)) + 0.5;
                    sampler.prefetch(map.a * (px + kPrefetchAhead) + rowU,
                                     map.b * (px + kPrefetchAhead) + rowV);
                    pixels[k] = sampler.bilinear(toPosition(map.a * px + rowU),
                                                 toPosition(map.b * px + rowV));
                }
            } else {
                for (std::size_t k = 0; k < n; ++k) {
                    const double px =
                        static_cast<double>(span.first + static_cast<std::int64_t>(k)) + 0.5;
                    pixels[k] = averageTaps(sampler, map, taps, offsetsX, offsetsY, px, py);
                }
            }
            storeRowFloat4(F, reinterpret_cast<const float*>(pixels.data()), n,
                           destination.deviceRow(y) + static_cast<std::size_t>(span.first) * bpp);
            zeroBytes(destination, y, span.end, x1);
        }
    }
}

template <template <PixelFormat> class Pairs>
void sampleWith(const Texture& source, Texture& destination, const PixelBlock& block,
                const SourceMap& map, const SampledArea& area) {
    visitPixelFormat(destination.pixelFormat(), [&](auto format) {
        constexpr PixelFormat F = decltype(format)::value;
        sampleBlock<F, Pairs<F>>(source, destination, block, map, area);
    });
}

// The portable path, also compiled for AVX2 (x86-64-v3) where the loader finds it.
__attribute__((flatten)) VELVIK_VECTOR_CLONES void samplePortable(const Texture& source,
                                                                  Texture& destination,
                                                                  const PixelBlock& block,
                                                                  const SourceMap& map,
                                                                  const SampledArea& area) {
    sampleWith<PortablePairs>(source, destination, block, map, area);
}

#if !defined(VELVIK_FORCE_SCALAR) && defined(__x86_64__)
// Everything inlined into one x86-64-v3 function, the texel pairs converted with F16C / AVX2.
__attribute__((flatten, target("arch=x86-64-v3"))) void sampleWithF16C(const Texture& source,
                                                                       Texture& destination,
                                                                       const PixelBlock& block,
                                                                       const SourceMap& map,
                                                                       const SampledArea& area) {
    sampleWith<F16CPairs>(source, destination, block, map, area);
}
#endif

void sampleAnyFormat(const Texture& source, Texture& destination, const PixelBlock& block,
                     const SourceMap& map, const SampledArea& area) {
#if !defined(VELVIK_FORCE_SCALAR) && defined(__x86_64__)
    if (fastPixelLoopsActive())
        return sampleWithF16C(source, destination, block, map, area);
#endif
    samplePortable(source, destination, block, map, area);
}

void sample(const KernelArgs& args, const GridRange& range, const SourceMap& map,
            const SampledArea& area = {}) {
    const Texture& source = *args.textures[0];
    Texture& destination = *args.textures[1];
    const PixelBlock block = clipToTexture(range, destination);
    if (block.empty())
        return;
    sampleAnyFormat(source, destination, block, map, area);
}

bool sampleable(const KernelArgs& args) {
    const Texture* source = boundTexture(args, 0);
    const Texture* destination = boundTexture(args, 1);
    return source != nullptr && destination != nullptr && source != destination &&
           source->pixelFormat() == destination->pixelFormat();
}

bool allFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

void scaleLayerRegion(const KernelArgs& args, const GridRange& range) {
    const auto r = args.record<ScaleRecord>(0);
    const double scaleX = static_cast<double>(r.sourceWidth) / r.destinationWidth;
    const double scaleY = static_cast<double>(r.sourceHeight) / r.destinationHeight;
    SourceMap map;
    map.a = scaleX;
    map.d = scaleY;
    map.tx = r.sourceX - static_cast<double>(r.destinationX) * scaleX;
    map.ty = r.sourceY - static_cast<double>(r.destinationY) * scaleY;
    const SampledArea area{r.destinationX, r.destinationY,
                           static_cast<double>(r.destinationX) + r.destinationWidth,
                           static_cast<double>(r.destinationY) + r.destinationHeight};
    sample(args, range, map, area);
}

bool validateScaleLayerRegion(const KernelArgs& args) {
    if (!sampleable(args) || !recordBound<ScaleRecord>(args, 0))
        return false;
    const auto r = args.record<ScaleRecord>(0);
    return allFinite({r.sourceX, r.sourceY, r.sourceWidth, r.sourceHeight, r.destinationX,
                      r.destinationY, r.destinationWidth, r.destinationHeight}) &&
           r.destinationWidth > 0.0f && r.destinationHeight > 0.0f;
}

void rotateLayerPixels(const KernelArgs& args, const GridRange& range) {
    const auto r = args.record<RotateRecord>(0);
    const double cosA = std::cos(static_cast<double>(r.angle));
    const double sinA = std::sin(static_cast<double>(r.angle));
    // source = centre + R(-angle) (p - centre)
    SourceMap map;
    map.a = cosA;
    map.c = sinA;
    map.b = -sinA;
    map.d = cosA;
    map.tx = r.centerX - cosA * r.centerX - sinA * r.centerY;
    map.ty = r.centerY + sinA * r.centerX - cosA * r.centerY;
    sample(args, range, map);
}

bool validateRotateLayerPixels(const KernelArgs& args) {
    if (!sampleable(args) || !recordBound<RotateRecord>(args, 0))
        return false;
    const auto r = args.record<RotateRecord>(0);
    return allFinite({r.centerX, r.centerY, r.angle});
}

void affineTransformLayerPixels(const KernelArgs& args, const GridRange& range) {
    const auto r = args.record<AffineRecord>(0);
    sample(args, range, SourceMap{r.a, r.b, r.c, r.d, r.tx, r.ty});
}

bool validateAffineTransformLayerPixels(const KernelArgs& args) {
    if (!sampleable(args) || !recordBound<AffineRecord>(args, 0))
        return false;
    const auto r = args.record<AffineRecord>(0);
    return allFinite({r.a, r.b, r.c, r.d, r.tx, r.ty});
}

}  // namespace velvik::gpu::kernels
