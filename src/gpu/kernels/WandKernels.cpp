#include "gpu/kernels/WandKernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/Half.h"
#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/WandFloodFill.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/MaskRows.h"
#include "gpu/kernels/VectorClones.h"
#include "gpu/kernels/WandColorTest.h"

namespace velvik::gpu::kernels {
namespace {

// An 8-bit sample's channel takes one of 256 values, so the colour test is decided once per
// channel value, through the very conversion and comparison the float path uses, and each
// pixel then costs four table look-ups instead of a conversion to floats and four tests.
class ChannelMatchTable {
public:
    explicit ChannelMatchTable(const WandRecord& record) {
        static_assert(kRowChunkPixels == 256, "one chunk holds every 8-bit value");
        std::array<std::uint8_t, 4 * 256> greys;
        for (std::size_t v = 0; v < 256; ++v)
            std::fill_n(greys.begin() + 4 * v, 4, static_cast<std::uint8_t>(v));
        std::array<float, 4 * 256> values;
        loadRowFloat4(PixelFormat::RGBA8Unorm, reinterpret_cast<const std::byte*>(greys.data()),
                      256, values.data());
        const float seed[4] = {record.seedColor.r, record.seedColor.g, record.seedColor.b,
                               record.seedColor.a};
        for (std::size_t c = 0; c < 4; ++c) {
            for (std::size_t v = 0; v < 256; ++v)
                matches_[c][v] = wandChannelMatches(values[4 * v + c], seed[c], record.tolerance);
        }
    }

    // flags[k] = whether RGBA8 pixel k of pixels matches.
    void matchRow(const std::uint8_t* pixels, std::size_t count, std::uint8_t* flags) const {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* p = pixels + 4 * k;
            flags[k] =
                matches_[0][p[0]] & matches_[1][p[1]] & matches_[2][p[2]] & matches_[3][p[3]];
        }
    }

private:
    std::array<std::array<std::uint8_t, 256>, 4> matches_;
};

// Orders half-float bit patterns by value: negative values (sign set) below positive ones,
// each in its own direction, so that -0 and +0 sit side by side; the NaNs fall outside
// kHalfKeyLowest ... kHalfKeyHighest (the keys of -infinity and +infinity).
inline std::uint16_t halfKey(std::uint16_t bits) {
    const auto sign = static_cast<std::uint16_t>(static_cast<std::int16_t>(bits) >> 15);
    return static_cast<std::uint16_t>(bits ^ (sign | 0x8000u));
}
inline std::uint16_t halfOfKey(std::uint16_t key) {
    return static_cast<std::uint16_t>(key & 0x8000u ? key ^ 0x8000u : ~key);
}
constexpr std::uint32_t kHalfKeyLowest = 0x03FF;   // -infinity
constexpr std::uint32_t kHalfKeyHighest = 0xFC00;  // +infinity

// flags[k] = whether every channel's key of RGBA16Float pixel k lies within its interval
// (lowest[c], lowest[c] + span[c]).
VELVIK_VECTOR_CLONES void matchHalfRow(const std::uint16_t* pixels, std::size_t count,
                                       const std::uint16_t* lowest, const std::uint16_t* span,
                                       std::uint8_t* flags) {
    const std::uint16_t l0 = lowest[0], l1 = lowest[1], l2 = lowest[2], l3 = lowest[3];
    const std::uint16_t s0 = span[0], s1 = span[1], s2 = span[2], s3 = span[3];
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t* p = pixels + 4 * k;
        const bool r = static_cast<std::uint16_t>(halfKey(p[0]) - l0) <= s0;
        const bool g = static_cast<std::uint16_t>(halfKey(p[1]) - l1) <= s1;
        const bool b = static_cast<std::uint16_t>(halfKey(p[2]) - l2) <= s2;
        const bool a = static_cast<std::uint16_t>(halfKey(p[3]) - l3) <= s3;
        flags[k] = static_cast<std::uint8_t>(r & g & b & a);
    }
}

// A 16-bit sample's channel passes the colour test on one interval of values: the difference
// from the seed, rounded as the float test rounds it, never decreases as the value grows, so
// the values within the tolerance either way of it are consecutive. Each channel's interval,
// found by bisection through the very conversion and comparison of the colour test, then
// decides a pixel by four comparisons of whole numbers instead of conversions to floats.
class HalfMatchRanges {
public:
    explicit HalfMatchRanges(const WandRecord& record) {
        const float seed[4] = {record.seedColor.r, record.seedColor.g, record.seedColor.b,
                               record.seedColor.a};
        const float tolerance = record.tolerance;
        for (std::size_t c = 0; c < 4; ++c) {
            const auto value = [](std::uint32_t key) {
                return halfToFloat(halfOfKey(static_cast<std::uint16_t>(key)));
            };
            const auto passes = [&](std::uint32_t key) {
                return wandChannelMatches(value(key), seed[c], tolerance);
            };
            // The keys below -tolerance from the seed, then those up to +tolerance from it.
            const std::uint32_t first = partitionPoint([&](std::uint32_t key) {
                const float difference = wandChannelDistance(value(key), seed[c]);
                return value(key) < seed[c] && !wandDistanceWithin(difference, tolerance);
            });
            const std::uint32_t end = partitionPoint(
                [&](std::uint32_t key) { return !(value(key) > seed[c]) || passes(key); });
            // A NaN or infinite seed or tolerance gives differences that are NaN or fail at
            // the ends only: testing the ends settles those.
            if (first >= end || !passes(first) || !passes(end - 1)) {
                empty_ = true;
                continue;
            }
            lowest_[c] = static_cast<std::uint16_t>(first);
            span_[c] = static_cast<std::uint16_t>(end - 1 - first);
        }
    }

    // flags[k] = whether RGBA16Float pixel k of pixels matches.
    void matchRow(const std::uint16_t* pixels, std::size_t count, std::uint8_t* flags) const {
        if (empty_) {
            std::memset(flags, 0, count);
            return;
        }
        matchHalfRow(pixels, count, lowest_.data(), span_.data(), flags);
    }

private:
    // The first key of kHalfKeyLowest ... kHalfKeyHighest for which holds(key) is false (one
    // past the last when none is), for a predicate true on a prefix of the keys.
    template <class Predicate>
    static std::uint32_t partitionPoint(const Predicate& holds) {
        std::uint32_t lo = kHalfKeyLowest, hi = kHalfKeyHighest + 1;
        while (lo < hi) {
            const std::uint32_t middle = lo + (hi - lo) / 2;
            if (holds(middle))
                lo = middle + 1;
            else
                hi = middle;
        }
        return lo;
    }

    std::array<std::uint16_t, 4> lowest_{};
    std::array<std::uint16_t, 4> span_{};
    bool empty_ = false;
};

// Runs match(x, y, n, flags) for every span of at most kRowChunkPixels sample pixels of the
// block, with flags[k] set when pixel x + k of row y passes the wand's colour test.
template <class Sink>
void forEachMatchSpan(const WandRecord& record, const Texture& sample, const PixelBlock& block,
                      Sink&& sink) {
    const PixelFormat format = sample.pixelFormat();
    const std::size_t bytesPerPixel = sample.bytesPerPixel();
    std::array<float, 4 * kRowChunkPixels> pixels;
    std::array<std::uint8_t, kRowChunkPixels> flags;
    std::optional<ChannelMatchTable> table;
    std::optional<HalfMatchRanges> halfRanges;
    if (format == PixelFormat::RGBA8Unorm)
        table.emplace(record);
    else if (format == PixelFormat::RGBA16Float)
        halfRanges.emplace(record);
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::byte* row = sample.deviceRow(y);
        for (std::int64_t x = block.x0; x < block.x1; x += kRowChunkPixels) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, block.x1 - x));
            const std::byte* span = row + static_cast<std::size_t>(x) * bytesPerPixel;
            if (table) {
                table->matchRow(reinterpret_cast<const std::uint8_t*>(span), n, flags.data());
            } else if (halfRanges) {
                halfRanges->matchRow(reinterpret_cast<const std::uint16_t*>(span), n, flags.data());
            } else {
                loadRowFloat4(format, span, n, pixels.data());
                for (std::size_t k = 0; k < n; ++k) {
                    flags[k] = wandColorMatches(&pixels[4 * k], record.seedColor, record.tolerance)
                                   ? 1
                                   : 0;
                }
            }
            sink(x, y, n, flags.data());
        }
    }
}

// The horizontal 1 2 1 sums of the selection indicator (cell == kWandCellSelected) of the
// map row cells (width cells), edge cells repeated beyond the borders, for columns
// x0 <= x < x1: x1 - x0 values of 0 ... 4.
VELVIK_VECTOR_CLONES void horizontalSums(const std::uint8_t* cells, std::int64_t width,
                                         std::int64_t x0, std::int64_t x1, std::uint8_t* out) {
    const auto selected = [&](std::int64_t x) -> std::uint8_t {
        return cells[std::clamp<std::int64_t>(x, 0, width - 1)] == kWandCellSelected;
    };
    // The first and last columns reach past the row; the ones between read it directly.
    const std::int64_t inner0 = std::max<std::int64_t>(x0, 1);
    const std::int64_t inner1 = std::max(inner0, std::min<std::int64_t>(x1, width - 1));
    for (std::int64_t x = x0; x < std::min(inner0, x1); ++x)
        out[x - x0] =
            static_cast<std::uint8_t>(selected(x - 1) + 2 * selected(x) + selected(x + 1));
    const std::uint8_t* before = cells + inner0 - 1;
    const std::uint8_t* row = cells + inner0;
    const std::uint8_t* after = cells + inner0 + 1;
    std::uint8_t* sums = out + (inner0 - x0);
    const auto count = static_cast<std::size_t>(inner1 - inner0);
    for (std::size_t k = 0; k < count; ++k) {
        const int left = before[k] == kWandCellSelected;
        const int middle = row[k] == kWandCellSelected;
        const int right = after[k] == kWandCellSelected;
        sums[k] = static_cast<std::uint8_t>(left + 2 * middle + right);
    }
    for (std::int64_t x = inner1; x < x1; ++x)
        out[x - x0] =
            static_cast<std::uint8_t>(selected(x - 1) + 2 * selected(x) + selected(x + 1));
}

// The 3x3 binomial average from three rows of horizontal sums, as magicWandAntialias
// computes it: whole numbers up to 16 times 1/16, so exact.
VELVIK_VECTOR_CLONES void binomialRow(const std::uint8_t* above, const std::uint8_t* middle,
                                      const std::uint8_t* below, std::size_t n, float* out) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = static_cast<float>(above[k] + 2 * middle[k] + below[k]) * (1.0f / 16.0f);
}

VELVIK_VECTOR_CLONES void selectedHalves(const std::uint8_t* cells, std::size_t n,
                                         std::uint16_t* out) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = cells[k] == kWandCellSelected ? kHalfOne : kHalfZero;
}

}  // namespace

void magicWandNonContiguous(const KernelArgs& args, const GridRange& range) {
    const Texture& sample = *args.textures[0];
    Texture& mask = *args.textures[1];
    const PixelBlock block = clipToTexture(range, sample);
    if (block.empty())
        return;
    std::array<std::uint16_t, kRowChunkPixels> bits;
    forEachMatchSpan(args.record<WandRecord>(0), sample, block,
                     [&](std::int64_t x, std::int64_t y, std::size_t n, const std::uint8_t* flags) {
                         for (std::size_t k = 0; k < n; ++k)
                             bits[k] = flags[k] ? kHalfOne : kHalfZero;
                         std::memcpy(mask.deviceRow(y) + 2 * static_cast<std::size_t>(x),
                                     bits.data(), 2 * n);
                     });
}

bool validateMagicWandNonContiguous(const KernelArgs& args) {
    const Texture* sample = boundTexture(args, 0);
    const Texture* mask = boundTexture(args, 1);
    return sample != nullptr && isMaskTexture(mask) && sameSize(*sample, *mask) &&
           recordBound<WandRecord>(args, 0);
}

void magicWandEligibility(const KernelArgs& args, const GridRange& range) {
    const Texture& sample = *args.textures[0];
    const PixelBlock block = clipToTexture(range, sample);
    if (block.empty())
        return;
    std::byte* eligibility = resultBuffer(args, 1);
    const auto width = static_cast<std::size_t>(sample.width());
    forEachMatchSpan(args.record<WandRecord>(0), sample, block,
                     [&](std::int64_t x, std::int64_t y, std::size_t n, const std::uint8_t* flags) {
                         std::memcpy(eligibility + static_cast<std::size_t>(y) * width +
                                         static_cast<std::size_t>(x),
                                     flags, n);
                     });
}

bool validateMagicWandEligibility(const KernelArgs& args) {
    const Texture* sample = boundTexture(args, 0);
    if (sample == nullptr || !recordBound<WandRecord>(args, 0))
        return false;
    const auto pixels =
        static_cast<std::size_t>(sample->width()) * static_cast<std::size_t>(sample->height());
    return resultBufferBound(args, 1, pixels, 1);
}

void magicWandColorRanks(const KernelArgs& args, const GridRange& range) {
    const Texture& sample = *args.textures[0];
    const PixelBlock block = clipToTexture(range, sample);
    if (block.empty())
        return;
    std::array<std::uint16_t, 4 * 256> tables;
    std::memcpy(tables.data(), args.buffers[0].data(), kWandRankTableBytes);
    auto* ranks = reinterpret_cast<std::uint16_t*>(resultBuffer(args, 1));
    const auto width = static_cast<std::size_t>(sample.width());
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(sample.deviceRow(y));
        std::uint16_t* out = ranks + static_cast<std::size_t>(y) * width;
        for (std::int64_t x = block.x0; x < block.x1; ++x) {
            const std::uint8_t* p = pixels + 4 * x;
            out[x] = std::max(std::max(tables[p[0]], tables[256 + p[1]]),
                              std::max(tables[512 + p[2]], tables[768 + p[3]]));
        }
    }
}

bool validateMagicWandColorRanks(const KernelArgs& args) {
    const Texture* sample = boundTexture(args, 0);
    if (sample == nullptr || sample->pixelFormat() != PixelFormat::RGBA8Unorm)
        return false;
    const BufferBinding& tables = args.buffers[0];
    const auto pixels =
        static_cast<std::size_t>(sample->width()) * static_cast<std::size_t>(sample->height());
    return tables.bound() && tables.length() >= kWandRankTableBytes &&
           resultBufferBound(args, 1, pixels * sizeof(std::uint16_t), alignof(std::uint16_t));
}

VELVIK_VECTOR_CLONES void markRanksBelow(const std::uint16_t* ranks, std::size_t count,
                                         std::uint16_t limit, std::uint8_t* cells) {
    for (std::size_t k = 0; k < count; ++k)
        cells[k] = ranks[k] < limit ? kWandCellEligible : kWandCellIneligible;
}

namespace {

void cellsToMaskBlock(Texture& mask, const std::uint8_t* cells, bool antialias,
                      const PixelBlock& block) {
    const std::int64_t width = mask.width();
    const std::int64_t lastRow = mask.height() - 1;
    const auto mapRow = [&](std::int64_t y) {
        return cells + static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, lastRow)) *
                           static_cast<std::size_t>(width);
    };
    const auto n = static_cast<std::size_t>(block.width());
    if (!antialias) {
        std::vector<std::uint16_t> halves(n);
        for (std::int64_t y = block.y0; y < block.y1; ++y) {
            selectedHalves(mapRow(y) + block.x0, n, halves.data());
            std::memcpy(mask.deviceRow(y) + 2 * static_cast<std::size_t>(block.x0), halves.data(),
                        2 * n);
        }
        return;
    }
    // Each map row's horizontal sums are made once and serve the three output rows around it.
    std::vector<std::uint8_t> sums(3 * n);
    std::vector<float> values(n);
    std::uint8_t* ring[3] = {sums.data(), sums.data() + n, sums.data() + 2 * n};
    horizontalSums(mapRow(block.y0 - 1), width, block.x0, block.x1, ring[0]);
    horizontalSums(mapRow(block.y0), width, block.x0, block.x1, ring[1]);
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        horizontalSums(mapRow(y + 1), width, block.x0, block.x1, ring[2]);
        binomialRow(ring[0], ring[1], ring[2], n, values.data());
        storeMaskRow(values.data(), n, mask.deviceRow(y) + 2 * static_cast<std::size_t>(block.x0));
        std::rotate(ring, ring + 1, ring + 3);
    }
}

}  // namespace

void magicWandCellsToMask(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *args.textures[0];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    const auto* cells = reinterpret_cast<const std::uint8_t*>(args.buffers[0].data());
    cellsToMaskBlock(mask, cells, args.record<WandMaskRecord>(1).antialias != 0, block);
}

bool validateMagicWandCellsToMask(const KernelArgs& args) {
    const Texture* mask = boundTexture(args, 0);
    if (!isMaskTexture(mask) || !recordBound<WandMaskRecord>(args, 1))
        return false;
    // The map is a device buffer (never inline bytes) of one byte per mask pixel.
    const auto pixels =
        static_cast<std::size_t>(mask->width()) * static_cast<std::size_t>(mask->height());
    return resultBufferBound(args, 0, pixels, 1);
}

void magicWandAntialias(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *args.textures[0];
    const Texture& copy = *args.textures[1];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    const std::int64_t width = copy.width();
    const std::int64_t lastRow = copy.height() - 1;
    // rows[r][e] holds the copy at column x - 1 + e of row y - 1 + r (edges repeated).
    std::array<std::array<float, kRowChunkPixels + 2>, 3> rows;
    std::array<std::array<float, kRowChunkPixels>, 3> horizontal;
    std::array<float, kRowChunkPixels> out;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        for (std::int64_t x = block.x0; x < block.x1; x += kRowChunkPixels) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, block.x1 - x));
            const std::int64_t lo = std::max<std::int64_t>(x - 1, 0);
            const std::int64_t hi =
                std::min<std::int64_t>(x + static_cast<std::int64_t>(n) + 1, width);
            for (std::size_t r = 0; r < 3; ++r) {
                const std::int64_t yy =
                    std::clamp<std::int64_t>(y - 1 + static_cast<std::int64_t>(r), 0, lastRow);
                float* line = rows[r].data();
                loadMaskRow(copy.deviceRow(yy) + 2 * static_cast<std::size_t>(lo),
                            static_cast<std::size_t>(hi - lo), line + (lo - (x - 1)));
                if (x == 0)
                    line[0] = line[1];
                if (x + static_cast<std::int64_t>(n) == width)
                    line[n + 1] = line[n];
                for (std::size_t k = 0; k < n; ++k) {
                    horizontal[r][k] = line[k] + 2.0f * line[k + 1] + line[k + 2];
                }
            }
            for (std::size_t k = 0; k < n; ++k) {
                out[k] = (horizontal[0][k] + 2.0f * horizontal[1][k] + horizontal[2][k]) *
                         (1.0f / 16.0f);
            }
            storeMaskRow(out.data(), n, mask.deviceRow(y) + 2 * static_cast<std::size_t>(x));
        }
    }
}

bool validateMagicWandAntialias(const KernelArgs& args) {
    const Texture* mask = boundTexture(args, 0);
    const Texture* copy = boundTexture(args, 1);
    return isMaskTexture(mask) && isMaskTexture(copy) && sameSize(*mask, *copy);
}

void wandEligibleRows(const Texture& sample, const WandRecord& record, std::int64_t y0,
                      std::int64_t y1, std::uint8_t* cells) {
    const PixelBlock block{0, sample.width(), y0, y1};
    if (block.empty())
        return;
    const auto width = static_cast<std::size_t>(sample.width());
    forEachMatchSpan(
        record, sample, block,
        [&](std::int64_t x, std::int64_t y, std::size_t n, const std::uint8_t* flags) {
            std::memcpy(cells + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x),
                        flags, n);
        });
}

void wandCellsToMaskRows(Texture& mask, const std::uint8_t* cells, bool antialias, std::int64_t y0,
                         std::int64_t y1) {
    const PixelBlock block{0, mask.width(), y0, y1};
    if (!block.empty())
        cellsToMaskBlock(mask, cells, antialias, block);
}

}  // namespace velvik::gpu::kernels
