#include "gpu/kernels/ResampleKernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/ResampleFilters.h"
#include "gpu/kernels/ResampleRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

// Destination columns are filtered in chunks. Each source row a chunk needs is filtered
// horizontally once (in spans of source pixels) and kept in a small ring of rows, so that
// the destination rows that share it, as neighbouring rows do when shrinking, reuse it;
// each destination row is then the weighted sum of its source rows. Everything lives on the
// stack.
constexpr std::int64_t kColumnsPerChunk = 128;
constexpr std::int64_t kSpanPixels = 512;
// Rows in the ring: enough for every tap of a destination row when shrinking by up to
// about 7 with the cubic, 15 with the triangle. Beyond that rows are evicted while still
// needed by the next destination row and filtered again, which costs time, not accuracy.
constexpr std::int64_t kCachedRows = 32;
// Horizontal weights are precomputed per chunk when no column has more taps than this;
// beyond it they are computed as they are used, with the same arithmetic.
constexpr std::int64_t kMaxStoredTaps = 32;
// Columns whose horizontal sums are advanced side by side, to keep several in flight.
constexpr std::size_t kInterleavedColumns = 4;
// Source rows are asked for this many rows before they are filtered.
constexpr std::int64_t kPrefetchRows = 4;

// Which channels hold alpha, for keeping filtered values in range.
enum class AlphaLayout { None, Second, Fourth };

AlphaLayout alphaLayout(PixelFormat format) {
    switch (format) {
        case PixelFormat::R16Float:
            return AlphaLayout::None;
        case PixelFormat::RG8Unorm:
        case PixelFormat::RG16Unorm:
            return AlphaLayout::Second;
        default:
            return AlphaLayout::Fourth;
    }
}

// Four channels in one register (SSE on x86-64): a tap is one multiply and one add.
typedef float Float4 __attribute__((vector_size(16)));

inline float unit(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Brings a cubic's overshoot back into 0...1 with colour not above alpha.
void clampPixels(AlphaLayout layout, PremultipliedClamp clampRgba, float* pixels,
                 std::size_t count) {
    switch (layout) {
        case AlphaLayout::None:
            for (std::size_t k = 0; k < count; ++k)
                pixels[4 * k] = unit(pixels[4 * k]);
            break;
        case AlphaLayout::Second:
            for (std::size_t k = 0; k < count; ++k) {
                float* p = pixels + 4 * k;
                p[1] = unit(p[1]);
                p[0] = std::min(unit(p[0]), p[1]);
            }
            break;
        case AlphaLayout::Fourth:
            clampRgba(pixels, count);
            break;
    }
}

// The horizontal taps of one chunk of destination columns.
struct ChunkTaps {
    std::array<AxisTaps, kColumnsPerChunk> taps;
    std::array<std::array<float, kMaxStoredTaps>, kColumnsPerChunk> weights;
    // Column k + 1's taps are column k's moved two source pixels on, with the same weights:
    // halving, away from the edges.
    std::array<bool, kColumnsPerChunk> halvesOnward;
    // How many columns from k halve one after the other (1 where column k + 1 does not follow).
    std::array<std::uint8_t, kColumnsPerChunk> halvingRun;
    std::int64_t spanFirst = 0;
    std::int64_t spanEnd = 0;
};

// For the kInterleavedColumns columns from k, whose taps must all lie in the loaded span
// [spanFirst, spanFirst + length) (false, with nothing added, when one does not): adds each
// column's weighted taps to its sum in row, in tap order, the columns side by side.
inline bool accumulateColumns(const ChunkTaps& chunk, std::size_t k, std::int64_t spanFirst,
                              std::int64_t length, const float* loaded, float* row) {
    std::int64_t common = chunk.taps[k].count;
    for (std::size_t c = 0; c < kInterleavedColumns; ++c) {
        const AxisTaps& t = chunk.taps[k + c];
        if (t.first < spanFirst || t.first + t.count > spanFirst + length)
            return false;
        common = std::min(common, t.count);
    }
    Float4 sums[kInterleavedColumns];
    const float* pixels[kInterleavedColumns];
    const float* weights[kInterleavedColumns];
    for (std::size_t c = 0; c < kInterleavedColumns; ++c) {
        std::memcpy(&sums[c], row + 4 * (k + c), sizeof(Float4));
        pixels[c] = loaded + 4 * (chunk.taps[k + c].first - spanFirst);
        weights[c] = chunk.weights[k + c].data();
    }
    for (std::int64_t i = 0; i < common; ++i) {
        for (std::size_t c = 0; c < kInterleavedColumns; ++c) {
            Float4 pixel;
            std::memcpy(&pixel, pixels[c] + 4 * i, sizeof pixel);
            sums[c] += weights[c][i] * pixel;
        }
    }
    for (std::size_t c = 0; c < kInterleavedColumns; ++c) {
        for (std::int64_t i = common; i < chunk.taps[k + c].count; ++i) {
            Float4 pixel;
            std::memcpy(&pixel, pixels[c] + 4 * i, sizeof pixel);
            sums[c] += weights[c][i] * pixel;
        }
        std::memcpy(row + 4 * (k + c), &sums[c], sizeof(Float4));
    }
    return true;
}

// acc (4 floats) += the sum of weights[i] x pixels[4 i ... 4 i + 3] over count taps.
inline void accumulateTaps(const float* weights, const float* pixels, std::int64_t count,
                           float* acc) {
    Float4 sum;
    std::memcpy(&sum, acc, sizeof sum);
    for (std::int64_t i = 0; i < count; ++i, pixels += 4) {
        Float4 pixel;
        std::memcpy(&pixel, pixels, sizeof pixel);
        sum += weights[i] * pixel;
    }
    std::memcpy(acc, &sum, sizeof sum);
}

// Source rows filtered horizontally over one chunk of destination columns.
struct RowRing {
    std::array<std::array<float, 4 * kColumnsPerChunk>, kCachedRows> rows;
    std::array<std::int64_t, kCachedRows> sourceRow;

    void clear() { sourceRow.fill(-1); }
};

template <class Filter>
class FilteredResample {
public:
    FilteredResample(const Texture& source, Texture& destination, bool clampResult)
        : source_(source),
          destination_(destination),
          format_(source.pixelFormat()),
          bpp_(source.bytesPerPixel()),
          columns_(source.width(), destination.width()),
          rows_(source.height(), destination.height()),
          storedWeights_(columns_.maxTaps() <= kMaxStoredTaps),
          clampResult_(clampResult),
          repeatingColumns_(columns_, storedWeights_ ? kMaxStoredTaps : 0),
          repeatingRows_(rows_, kCachedRows),
          halveColumns_(halvingColumnsRow()),
          sumRows_(weightedRowsSum()),
          storeRows_(weightedRowsStoreFormat(format_) ? weightedRowsStoreFast() : nullptr),
          clampRgba_(premultipliedClamp()) {}

    void run(const PixelBlock& block) {
        ChunkTaps chunk;
        RowRing ring;
        std::array<float, 4 * kColumnsPerChunk> out;
        std::array<const float*, kCachedRows> filtered;
        std::array<float, kCachedRows> weights;
        for (std::int64_t x = block.x0; x < block.x1; x += kColumnsPerChunk) {
            const auto n = static_cast<std::size_t>(std::min(kColumnsPerChunk, block.x1 - x));
            prepareChunk(x, n, chunk);
            ring.clear();
            AxisTaps rowTaps;
            for (std::int64_t y = block.y0; y < block.y1; ++y) {
                if (!repeatingRows_.at(y, rowTaps, weights.data())) {
                    rowTaps = rows_.taps(y, weights.data(), kCachedRows,
                                         y > block.y0 ? &rowTaps : nullptr, weights.data());
                }
                std::byte* to = destination_.deviceRow(y) + static_cast<std::size_t>(x) * bpp_;
                if (rowTaps.count <= kCachedRows) {
                    // All the rows at once (the ring holds them), then each output value summed
                    // over them in registers, in the same order as below.
                    const auto count = static_cast<std::size_t>(rowTaps.count);
                    for (std::size_t t = 0; t < count; ++t) {
                        const std::int64_t j = rowTaps.first + static_cast<std::int64_t>(t);
                        filtered[t] = filteredRow(j, n, chunk, ring);
                    }
                    if (storeRows_ != nullptr) {
                        storeRows_(filtered.data(), weights.data(), count, n, format_, clampResult_,
                                   to);
                        continue;
                    }
                    sumRows_(filtered.data(), weights.data(), count, 4 * n, out.data());
                } else {
                    std::fill_n(out.begin(), 4 * n, 0.0f);
                    for (std::int64_t j = rowTaps.first; j < rowTaps.first + rowTaps.count; ++j) {
                        const float* row = filteredRow(j, n, chunk, ring);
                        const float w = rows_.weight(rowTaps, j);
                        for (std::size_t e = 0; e < 4 * n; ++e)
                            out[e] += w * row[e];
                    }
                }
                if (clampResult_)
                    clampPixels(alphaLayout(format_), clampRgba_, out.data(), n);
                storeRowFloat4(format_, out.data(), n, to);
            }
        }
    }

private:
    void prepareChunk(std::int64_t x, std::size_t n, ChunkTaps& chunk) const {
        chunk.spanFirst = source_.width();
        chunk.spanEnd = 0;
        bool previousRepeats = false;
        for (std::size_t k = 0; k < n; ++k) {
            const bool follows = k > 0 && storedWeights_;
            const std::int64_t d = x + static_cast<std::int64_t>(k);
            AxisTaps t;
            const bool repeats = repeatingColumns_.at(d, t, chunk.weights[k].data());
            if (!repeats) {
                t = columns_.taps(d, chunk.weights[k].data(), storedWeights_ ? kMaxStoredTaps : 0,
                                  follows ? &chunk.taps[k - 1] : nullptr,
                                  follows ? chunk.weights[k - 1].data() : nullptr);
            }
            chunk.taps[k] = t;
            chunk.halvingRun[k] = 1;
            chunk.spanFirst = std::min(chunk.spanFirst, t.first);
            chunk.spanEnd = std::max(chunk.spanEnd, t.first + t.count);
            chunk.halvesOnward[k] = false;
            if (follows) {
                const AxisTaps& previous = chunk.taps[k - 1];
                chunk.halvesOnward[k - 1] =
                    !t.unit && !previous.unit && t.first == previous.first + 2 &&
                    t.count == previous.count &&
                    ((repeats && previousRepeats) ||
                     std::memcmp(chunk.weights[k].data(), chunk.weights[k - 1].data(),
                                 sizeof(float) * static_cast<std::size_t>(t.count)) == 0);
            }
            previousRepeats = repeats;
        }
        for (std::size_t k = n - 1; k-- > 0;) {
            if (chunk.halvesOnward[k])
                chunk.halvingRun[k] = static_cast<std::uint8_t>(chunk.halvingRun[k + 1] + 1);
        }
    }

    // Source row j filtered horizontally for the chunk's n columns, from the ring or made now.
    const float* filteredRow(std::int64_t j, std::size_t n, const ChunkTaps& chunk,
                             RowRing& ring) const {
        const auto slot = static_cast<std::size_t>(j % kCachedRows);
        float* row = ring.rows[slot].data();
        if (ring.sourceRow[slot] == j)
            return row;
        ring.sourceRow[slot] = j;
        std::array<float, 4 * kSpanPixels> loaded;
        const std::byte* sourceRow = source_.deviceRow(j);
        prefetchSpan(j + kPrefetchRows, chunk);
        for (std::int64_t s = chunk.spanFirst; s < chunk.spanEnd; s += kSpanPixels) {
            const std::int64_t length = std::min(kSpanPixels, chunk.spanEnd - s);
            loadRowFloat4(format_, sourceRow + static_cast<std::size_t>(s) * bpp_,
                          static_cast<std::size_t>(length), loaded.data());
            // Each destination column takes its taps that fall in this span; eight columns at a
            // time where their taps lie wholly in it, so that their sums advance side by side.
            // A halving run's columns have all their taps in the span, and their sums are
            // stored whole; the others' sums start from 0 in the first span.
            const bool firstSpan = s == chunk.spanFirst;
            for (std::size_t k = 0; k < n;) {
                if (storedWeights_) {
                    const std::size_t run = halvingRun(chunk, k, s, length);
                    if (run > 0) {
                        const AxisTaps& t = chunk.taps[k];
                        halveColumns_(loaded.data() + 4 * (t.first - s), chunk.weights[k].data(),
                                      static_cast<std::size_t>(t.count), run, row + 4 * k);
                        k += run;
                        continue;
                    }
                }
                const std::size_t end = std::min(n, k + kInterleavedColumns);
                if (firstSpan)
                    std::fill(row + 4 * k, row + 4 * end, 0.0f);
                if (storedWeights_ && k + kInterleavedColumns <= n &&
                    accumulateColumns(chunk, k, s, length, loaded.data(), row)) {
                    k += kInterleavedColumns;
                    continue;
                }
                for (; k < end; ++k)
                    accumulateColumn(chunk, k, s, length, loaded.data(), row);
            }
        }
        return row;
    }

    // How many columns from k, a multiple of four, halve one after the other with their taps
    // in the loaded span [s, s + length).
    static std::size_t halvingRun(const ChunkTaps& chunk, std::size_t k, std::int64_t s,
                                  std::int64_t length) {
        const AxisTaps& t = chunk.taps[k];
        if (t.first < s)
            return 0;
        const std::int64_t inSpan = (s + length - t.first - t.count) / 2 + 1;
        const std::int64_t run = std::min<std::int64_t>(chunk.halvingRun[k], inSpan);
        return run < 4 ? 0 : static_cast<std::size_t>(run / 4 * 4);
    }

    // Asks for the chunk's span of source row j, if there is one. A chunk reads a short span of
    // each row, one row after the other, which the hardware prefetchers do not follow across
    // rows: without the hint each span is waited for.
    void prefetchSpan(std::int64_t j, const ChunkTaps& chunk) const {
        if (j >= source_.height())
            return;
        const std::byte* first =
            source_.deviceRow(j) + static_cast<std::size_t>(chunk.spanFirst) * bpp_;
        const std::size_t bytes = static_cast<std::size_t>(chunk.spanEnd - chunk.spanFirst) * bpp_;
        for (std::size_t offset = 0; offset < bytes; offset += 64)
            __builtin_prefetch(first + offset);
    }

    // Column k's taps that fall in the loaded span [s, s + length), added to its sum in row.
    void accumulateColumn(const ChunkTaps& chunk, std::size_t k, std::int64_t s,
                          std::int64_t length, const float* loaded, float* row) const {
        const AxisTaps& t = chunk.taps[k];
        const std::int64_t i0 = std::max(t.first, s);
        const std::int64_t i1 = std::min(t.first + t.count, s + length);
        if (i0 >= i1)
            return;
        const float* v = loaded + 4 * (i0 - s);
        if (storedWeights_) {
            accumulateTaps(chunk.weights[k].data() + (i0 - t.first), v, i1 - i0, row + 4 * k);
            return;
        }
        for (std::int64_t i = i0; i < i1; ++i, v += 4) {
            const float w = columns_.weight(t, i);
            for (std::size_t c = 0; c < 4; ++c)
                row[4 * k + c] += w * v[c];
        }
    }

    const Texture& source_;
    Texture& destination_;
    PixelFormat format_;
    std::size_t bpp_;
    AxisFilter<Filter> columns_;
    AxisFilter<Filter> rows_;
    bool storedWeights_;
    bool clampResult_;
    RepeatingTaps<Filter> repeatingColumns_;
    RepeatingTaps<Filter> repeatingRows_;
    HalvingColumnsRow halveColumns_;
    WeightedRowsSum sumRows_;
    // The one-pass end of a row, where the format and CPU allow it.
    WeightedRowsStore storeRows_;
    PremultipliedClamp clampRgba_;
};

// Compiled for baseline x86-64 and for AVX2, where the sums run eight floats wide.
__attribute__((flatten)) VELVIK_VECTOR_CLONES void resampleBicubic(const Texture& source,
                                                                   Texture& destination,
                                                                   const PixelBlock& block) {
    FilteredResample<CatmullRomFilter>(source, destination, true).run(block);
}

__attribute__((flatten)) VELVIK_VECTOR_CLONES void resampleBilinear(const Texture& source,
                                                                    Texture& destination,
                                                                    const PixelBlock& block) {
    FilteredResample<TriangleFilter>(source, destination, false).run(block);
}

// Source index under destination index d's centre: floor((d + 0.5) x source / destination),
// stepped without division.
class NearestIndex {
public:
    NearestIndex(std::int64_t d, std::int64_t sourceSize, std::int64_t destinationSize)
        : denominator_(2 * destinationSize), step_(2 * sourceSize) {
        const std::int64_t numerator = (2 * d + 1) * sourceSize;
        index_ = numerator / denominator_;
        remainder_ = numerator % denominator_;
    }
    std::int64_t index() const { return index_; }
    void next() {
        remainder_ += step_;
        index_ += remainder_ / denominator_;
        remainder_ %= denominator_;
    }

private:
    std::int64_t denominator_, step_, index_ = 0, remainder_ = 0;
};

template <std::size_t Bpp>
void nearestBlock(const Texture& source, Texture& destination, const PixelBlock& block) {
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::int64_t sy = NearestIndex(y, source.height(), destination.height()).index();
        const std::byte* from = source.deviceRow(sy);
        std::byte* to = destination.deviceRow(y) + static_cast<std::size_t>(block.x0) * Bpp;
        NearestIndex sx(block.x0, source.width(), destination.width());
        for (std::int64_t x = block.x0; x < block.x1; ++x, sx.next(), to += Bpp) {
            std::memcpy(to, from + static_cast<std::size_t>(sx.index()) * Bpp, Bpp);
        }
    }
}

void nearest(const Texture& source, Texture& destination, const PixelBlock& block) {
    switch (source.bytesPerPixel()) {
        case 2:
            nearestBlock<2>(source, destination, block);
            break;
        case 4:
            nearestBlock<4>(source, destination, block);
            break;
        case 8:
            nearestBlock<8>(source, destination, block);
            break;
        case 16:
            nearestBlock<16>(source, destination, block);
            break;
        default:
            break;
    }
}

}  // namespace

void resampleTexture(const KernelArgs& args, const GridRange& range) {
    const Texture& source = *args.textures[0];
    Texture& destination = *args.textures[1];
    const PixelBlock block = clipToTexture(range, destination);
    if (block.empty())
        return;
    switch (static_cast<ResampleMethod>(args.record<ResampleRecord>(0).method)) {
        case ResampleMethod::bicubic:
            resampleBicubic(source, destination, block);
            break;
        case ResampleMethod::bilinear:
            resampleBilinear(source, destination, block);
            break;
        case ResampleMethod::nearestNeighbor:
            nearest(source, destination, block);
            break;
    }
}

bool validateResampleTexture(const KernelArgs& args) {
    const Texture* source = boundTexture(args, 0);
    const Texture* destination = boundTexture(args, 1);
    if (source == nullptr || destination == nullptr || source == destination ||
        source->pixelFormat() != destination->pixelFormat() ||
        !recordBound<ResampleRecord>(args, 0)) {
        return false;
    }
    const auto record = args.record<ResampleRecord>(0);
    return record.sourceWidth == source->width() && record.sourceHeight == source->height() &&
           record.method >= 0 && record.method <= 2;
}

}  // namespace velvik::gpu::kernels
