#include "gpu/kernels/TransformKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/BilinearSampler.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/HalfBilinearRows.h"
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

// Destination columns are sampled in strips this wide, except with a separable one-tap map
// (a scale or a mirror), where each pixel reads the texels beside those of its neighbour in
// the same two source rows: there whole rows stream through the caches best.
constexpr std::int64_t kStripPixels = 64;
// How many pixels ahead along a row the sampler prefetches.
constexpr std::size_t kPrefetchAhead = 12;
// How many rows below the half-float sampler of a rotated strip prefetches: each row of a strip
// reads mostly the lines the row above read, and its new ones lie a texel row lower, scattered
// over as many pages as the strip crosses source rows, so they are asked for while the rows
// above are sampled rather than a few pixels ahead along the row.
constexpr double kPrefetchRows = 3;

TapGrid tapGrid(const SourceMap& map) {
    const auto taps = [](double footprint) {
        return static_cast<int>(std::clamp(std::ceil(footprint / 2 - 1.0e-6), 1.0,
                                           static_cast<double>(kMaxTapsPerAxis)));
    };
    return {taps(std::hypot(map.a, map.b)), taps(std::hypot(map.c, map.d))};
}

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

// Whether a sampler reading texel pairs with Pairs writes one-tap samples two pixels at a
// time (HalfBilinearRows.h): half-float layers read through F16C.
#ifdef VELVIK_HALF_BILINEAR_PAIRS
template <PixelFormat F, class Pairs>
constexpr bool kSamplesHalfPairs = std::is_same_v<Pairs, F16CPairs<PixelFormat::RGBA16Float>>;
#else
template <PixelFormat F, class Pairs>
constexpr bool kSamplesHalfPairs = false;
#endif

// Samples a band of destination rows strip by strip, so that a rotated row's reads, which
// cross many source rows, find those rows' lines still cached from the row above.
template <PixelFormat F, class Pairs>
class BandSampler {
public:
    BandSampler(const Texture& source, Texture& destination, const SourceMap& map,
                const SampledArea& area)
        : sampler_(source),
          destination_(destination),
          sourceWidth_(source.width()),
          sourceHeight_(source.height()),
          map_(map),
          area_(area),
          taps_(tapGrid(map)),
          // An axis-aligned map (scaling, mirroring): a column's source coordinates are the
          // same in every row (c y is a zero of c's sign for every tap row y > 0) and a row's
          // in every column, so each column's taps are found once per strip, each row's once.
          separable_(map.b == 0.0 && map.c == 0.0),
          wholeRows_(separable_ && taps_.x == 1 && taps_.y == 1) {
        for (int i = 0; i < taps_.x; ++i)
            offsetsX_[static_cast<std::size_t>(i)] = (i + 0.5) / taps_.x;
        for (int j = 0; j < taps_.y; ++j)
            offsetsY_[static_cast<std::size_t>(j)] = (j + 0.5) / taps_.y;
    }

    void run(const PixelBlock& block) {
        const std::int64_t in0 = firstCentreAtOrAfter(area_.left, block.x0, block.x1);
        const std::int64_t in1 =
            std::max(in0, firstCentreAtOrAfter(area_.right, block.x0, block.x1));
        const std::size_t bpp = destination_.bytesPerPixel();
        const std::int64_t stripPixels = wholeRows_ ? block.x1 - block.x0 : kStripPixels;
        makeRoom(static_cast<std::size_t>(stripPixels));
        for (std::int64_t x0 = block.x0; x0 < block.x1; x0 += stripPixels) {
            const std::int64_t x1 = std::min(block.x1, x0 + stripPixels);
            if (separable_)
                findColumns(x0, x1);
            const std::int64_t stripIn0 = std::clamp(in0, x0, x1);
            const std::int64_t stripIn1 = std::clamp(in1, x0, x1);
            for (std::int64_t y = block.y0; y < block.y1; ++y) {
                const double py = static_cast<double>(y) + 0.5;
                const CoveredSpan span = py < area_.top || py >= area_.bottom
                                             ? CoveredSpan{x0, x0}
                                             : coveredSpan(map_, taps_, py, sourceWidth_,
                                                           sourceHeight_, stripIn0, stripIn1);
                if (span.first == span.end) {
                    zeroBytes(destination_, y, x0, x1);
                    continue;
                }
                zeroBytes(destination_, y, x0, span.first);
                std::byte* out =
                    destination_.deviceRow(y) + static_cast<std::size_t>(span.first) * bpp;
                if (!sampleHalves(py, span, x0, out)) {
                    sampleSpan(py, span, x0);
                    storeRowFloat4(F, reinterpret_cast<const float*>(pixels_.data()),
                                   static_cast<std::size_t>(span.end - span.first), out);
                }
                zeroBytes(destination_, y, span.end, x1);
            }
        }
    }

private:
    using AxisSample = typename BilinearSampler<F, Pairs>::AxisSample;

    // Room for the samples of a strip `pixels` wide.
    void makeRoom(std::size_t pixels) {
        columns_.resize(pixels * static_cast<std::size_t>(taps_.x));
        positionsU_.resize(pixels);
        positionsV_.resize(pixels);
        pixels_.resize(pixels);
        if constexpr (kSamplesHalfPairs<F, Pairs>) {
            columnSpan_.resize(pixels);
            rowSpan_.resize(pixels);
        }
    }

    // The column samples of every tap of the strip's pixels [x0, x1) (separable maps only).
    void findColumns(std::int64_t x0, std::int64_t x1) {
        const auto taps = static_cast<std::size_t>(taps_.x);
        if (taps_.x == 1 && taps_.y == 1) {
            const auto n = static_cast<std::size_t>(x1 - x0);
            for (std::size_t k = 0; k < n; ++k) {
                const double px = static_cast<double>(x0 + static_cast<std::int64_t>(k)) + 0.5;
                positionsU_[k] = toPosition(map_.a * px + (map_.c * 0.5 + map_.tx));
            }
            if constexpr (kSamplesHalfPairs<F, Pairs>) {
                columnSpan_.find(positionsU_.data(), n, sourceWidth_);
            } else {
                for (std::size_t k = 0; k < n; ++k)
                    columns_[k] = sampler_.column(positionsU_[k]);
            }
            return;
        }
        for (std::int64_t x = x0; x < x1; ++x) {
            const double px = static_cast<double>(x) + 0.5;
            AxisSample* column = &columns_[static_cast<std::size_t>(x - x0) * taps];
            for (std::size_t i = 0; i < taps; ++i) {
                const double tapX = px + offsetsX_[i] - 0.5;
                column[i] = sampler_.column(toPosition(map_.a * tapX + map_.c * 0.5 + map_.tx));
            }
        }
    }

    // The pixels [span.first, span.end) of the row centred on py into pixels_; x0 is the
    // strip's first column.
    void sampleSpan(double py, const CoveredSpan& span, std::int64_t x0) {
        const auto n = static_cast<std::size_t>(span.end - span.first);
        const bool oneTap = taps_.x == 1 && taps_.y == 1;
        if (separable_ && oneTap) {
            const AxisSample row = oneTapRow(py);
            const AxisSample* column = &columns_[static_cast<std::size_t>(span.first - x0)];
            for (std::size_t k = 0; k < n; ++k)
                pixels_[k] = sampler_.blend(column[k], row);
        } else if (separable_) {
            sampleSeparableTaps(py, n,
                                &columns_[static_cast<std::size_t>(span.first - x0) *
                                          static_cast<std::size_t>(taps_.x)]);
        } else if (oneTap) {
            // The positions first, in a loop that vectorises; then the samples, each asking
            // ahead for the lines a later one reads.
            findPositions(py, span);
            for (std::size_t k = 0; k < n; ++k) {
                if (k + kPrefetchAhead < n)
                    sampler_.prefetch(positionsU_[k + kPrefetchAhead],
                                      positionsV_[k + kPrefetchAhead]);
                pixels_[k] = sampler_.bilinear(positionsU_[k], positionsV_[k]);
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                const double px =
                    static_cast<double>(span.first + static_cast<std::int64_t>(k)) + 0.5;
                pixels_[k] = averageTaps(px, py);
            }
        }
    }

    // The row sample of the row centred on py, for a separable one-tap map.
    AxisSample oneTapRow(double py) const {
        return sampler_.row(toPosition(map_.b * 0.5 + (map_.d * py + map_.ty)));
    }

    // The source positions of the pixels [span.first, span.end) of the row centred on py, one
    // tap each, into positionsU_ and positionsV_.
    void findPositions(double py, const CoveredSpan& span) {
        const auto n = static_cast<std::size_t>(span.end - span.first);
        const double rowU = map_.c * py + map_.tx;
        const double rowV = map_.d * py + map_.ty;
        // The centres as the first one plus a 32-bit count (a span is at most a strip wide, and
        // every sum is a whole number plus a half, exact in a double), which vectorises where
        // a 64-bit index would not convert without AVX-512.
        const double firstCentre = static_cast<double>(span.first) + 0.5;
        const auto count = static_cast<std::int32_t>(n);
        float* const u = positionsU_.data();
        float* const v = positionsV_.data();
        for (std::int32_t k = 0; k < count; ++k) {
            const double px = firstCentre + static_cast<double>(k);
            u[k] = toPosition(map_.a * px + rowU);
            v[k] = toPosition(map_.b * px + rowV);
        }
    }

    // sampleSpan and the row's store at once, for one-tap maps where kSamplesHalfPairs: the
    // pixels [span.first, span.end) of the row centred on py straight to out. False (nothing
    // written) where it does not apply.
    bool sampleHalves(double py, const CoveredSpan& span, std::int64_t x0, std::byte* out) {
        if constexpr (kSamplesHalfPairs<F, Pairs>) {
            if (taps_.x != 1 || taps_.y != 1)
                return false;
            const auto n = static_cast<std::size_t>(span.end - span.first);
            if (separable_) {
                sampleSeparableHalves(oneTapRow(py), static_cast<std::size_t>(span.first - x0), n,
                                      out);
            } else {
                findPositions(py, span);
                columnSpan_.find(positionsU_.data(), n, sourceWidth_);
                rowSpan_.find(positionsV_.data(), n, sourceHeight_);
                sampleMappedHalves(n, out);
            }
            return true;
        }
        (void)py, (void)span, (void)x0, (void)out;
        return false;
    }

#ifdef VELVIK_HALF_BILINEAR_PAIRS
    static constexpr std::size_t kHalfPixelBytes = 8;

    // One pixel by the sampler's own path, for pixels with a texel outside.
    void storeOne(const AxisSample& column, const AxisSample& row, std::byte* out) const {
        storeHalfPixel(sampler_.blend(column, row), out);
    }

    // n pixels of one row of a separable map, from the strip's columns [first, first + n).
    __attribute__((target("avx2,f16c"))) void sampleSeparableHalves(const AxisSample& row,
                                                                    std::size_t first,
                                                                    std::size_t n,
                                                                    std::byte* out) const {
        const AxisSpan& columns = columnSpan_;
        if (!(row.inside && row.index >= 0 && row.index + 1 < sourceHeight_)) {
            for (std::size_t k = 0; k < n; ++k)
                storeOne(columns.sample(first + k), row, out + k * kHalfPixelBytes);
            return;
        }
        const std::byte* rowStart = sampler_.address(0, row.index);
        const std::size_t bytesPerRow = sampler_.bytesPerRow();
        const __m256 ty = _mm256_set1_ps(row.weight);
        // Four pixels at a time, their texels all inside found in one test in the common case.
        const __m128i inside = _mm_set1_epi32(AxisSpan::kInside);
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const std::size_t c = first + k;
            std::byte* pairs = out + k * kHalfPixelBytes;
            const __m128i kinds =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&columns.kind[c]));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(kinds, inside)) == 0xFFFF) {
                blendHalfPair(columnTexel(rowStart, c), columnTexel(rowStart, c + 1), bytesPerRow,
                              pairWeights(&columns.weight[c]), ty, pairs);
                blendHalfPair(columnTexel(rowStart, c + 2), columnTexel(rowStart, c + 3),
                              bytesPerRow, pairWeights(&columns.weight[c + 2]), ty,
                              pairs + 2 * kHalfPixelBytes);
            } else {
                sampleSeparablePair(row, rowStart, c, ty, pairs);
                sampleSeparablePair(row, rowStart, c + 2, ty, pairs + 2 * kHalfPixelBytes);
            }
        }
        for (; k + 2 <= n; k += 2)
            sampleSeparablePair(row, rowStart, first + k, ty, out + k * kHalfPixelBytes);
        if (k < n)
            storeOne(columns.sample(first + k), row, out + k * kHalfPixelBytes);
    }

    // The texels of the strip's column c in the row that starts at rowStart.
    const std::byte* columnTexel(const std::byte* rowStart, std::size_t c) const {
        return rowStart + static_cast<std::size_t>(columnSpan_.index[c]) * kHalfPixelBytes;
    }

    // The strip's columns c and c + 1 of one row of a separable map, whose texels start at
    // rowStart: blended together when all their texels lie inside, else each by the sampler's
    // own path.
    __attribute__((target("avx2,f16c"))) void sampleSeparablePair(const AxisSample& row,
                                                                  const std::byte* rowStart,
                                                                  std::size_t c, __m256 ty,
                                                                  std::byte* pair) const {
        const AxisSpan& columns = columnSpan_;
        if (columns.kind[c] == AxisSpan::kInside && columns.kind[c + 1] == AxisSpan::kInside) {
            blendHalfPair(columnTexel(rowStart, c), columnTexel(rowStart, c + 1),
                          sampler_.bytesPerRow(), pairWeights(&columns.weight[c]), ty, pair);
        } else {
            storeOne(columns.sample(c), row, pair);
            storeOne(columns.sample(c + 1), row, pair + kHalfPixelBytes);
        }
    }

    // n pixels whose column and row samples columnSpan_ and rowSpan_ hold, asking for the lines
    // the row kPrefetchRows below reads.
    __attribute__((target("avx2,f16c"))) void sampleMappedHalves(std::size_t n,
                                                                 std::byte* out) const {
        const AxisSpan& columns = columnSpan_;
        const AxisSpan& rows = rowSpan_;
        const std::size_t bytesPerRow = sampler_.bytesPerRow();
        const auto inside = [&](std::size_t k) {
            return columns.kind[k] == AxisSpan::kInside && rows.kind[k] == AxisSpan::kInside;
        };
        const auto texels = [&](std::size_t k) {
            return sampler_.address(columns.index[k], rows.index[k]);
        };
        std::size_t k = 0;
        const auto downU = static_cast<float>(kPrefetchRows * map_.c);
        const auto downV = static_cast<float>(kPrefetchRows * map_.d);
        for (; k + 2 <= n; k += 2) {
            sampler_.prefetch(positionsU_[k] + downU, positionsV_[k] + downV);
            std::byte* pair = out + k * kHalfPixelBytes;
            if (inside(k) && inside(k + 1)) {
                blendHalfPair(texels(k), texels(k + 1), bytesPerRow,
                              pairWeights(&columns.weight[k]), pairWeights(&rows.weight[k]), pair);
            } else {
                storeOne(columns.sample(k), rows.sample(k), pair);
                storeOne(columns.sample(k + 1), rows.sample(k + 1), pair + kHalfPixelBytes);
            }
        }
        if (k < n)
            storeOne(columns.sample(k), rows.sample(k), out + k * kHalfPixelBytes);
    }
#else
    void sampleSeparableHalves(const AxisSample&, std::size_t, std::size_t, std::byte*) const {}
    void sampleMappedHalves(std::size_t, std::byte*) const {}
#endif

    // averageTaps for a separable map, from the columns' samples found for the strip.
    void sampleSeparableTaps(double py, std::size_t n, const AxisSample* column) {
        const auto columnTaps = static_cast<std::size_t>(taps_.x);
        const auto rowTaps = static_cast<std::size_t>(taps_.y);
        std::array<AxisSample, kMaxTapsPerAxis> rows;
        for (std::size_t j = 0; j < rowTaps; ++j) {
            const double tapY = py + offsetsY_[j] - 0.5;
            rows[j] = sampler_.row(toPosition(map_.b * 0.5 + map_.d * tapY + map_.ty));
        }
        const float scale = 1.0f / static_cast<float>(taps_.x * taps_.y);
        for (std::size_t k = 0; k < n; ++k, column += columnTaps) {
            Float4 sum{0, 0, 0, 0};
            for (std::size_t j = 0; j < rowTaps; ++j) {
                for (std::size_t i = 0; i < columnTaps; ++i)
                    sum += sampler_.blend(column[i], rows[j]);
            }
            pixels_[k] = sum * scale;
        }
    }

    // The mean of taps.x x taps.y bilinear samples spread evenly over the destination pixel
    // centred on (px, py) (premultiplied values, so a plain mean is right).
    Float4 averageTaps(double px, double py) const {
        Float4 sum{0, 0, 0, 0};
        for (std::size_t j = 0; j < static_cast<std::size_t>(taps_.y); ++j) {
            const double y = py + offsetsY_[j] - 0.5;
            const double rowU = map_.c * y;
            const double rowV = map_.d * y;
            for (std::size_t i = 0; i < static_cast<std::size_t>(taps_.x); ++i) {
                const double x = px + offsetsX_[i] - 0.5;
                sum += sampler_.bilinear(toPosition(map_.a * x + rowU + map_.tx),
                                         toPosition(map_.b * x + rowV + map_.ty));
            }
        }
        return sum * (1.0f / static_cast<float>(taps_.x * taps_.y));
    }

    const BilinearSampler<F, Pairs> sampler_;
    Texture& destination_;
    std::int64_t sourceWidth_;
    std::int64_t sourceHeight_;
    SourceMap map_;
    SampledArea area_;
    TapGrid taps_;
    bool separable_;
    // Where each tap sits within the pixel, as an offset from its left (top) edge.
    std::array<double, kMaxTapsPerAxis> offsetsX_{};
    std::array<double, kMaxTapsPerAxis> offsetsY_{};
    // Whether strips span the block's whole width.
    bool wholeRows_;
    std::vector<AxisSample> columns_;
    std::vector<float> positionsU_;
    std::vector<float> positionsV_;
    std::vector<Float4> pixels_;
    // Where the one-tap pixels of a strip (separable maps) or of a row span fall, for
    // kSamplesHalfPairs.
    AxisSpan columnSpan_;
    AxisSpan rowSpan_;
};

template <template <PixelFormat> class Pairs>
void sampleWith(const Texture& source, Texture& destination, const PixelBlock& block,
                const SourceMap& map, const SampledArea& area) {
    visitPixelFormat(destination.pixelFormat(), [&](auto format) {
        constexpr PixelFormat F = decltype(format)::value;
        BandSampler<F, Pairs<F>>(source, destination, map, area).run(block);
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
