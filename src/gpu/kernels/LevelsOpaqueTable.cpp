#include "gpu/kernels/LevelsOpaqueTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "gpu/PixelRows.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu::kernels {
namespace {

// The opaque alphas as stored: 255, 65535 and the half 1.0.
constexpr unsigned kOpaque8 = 0xff;
constexpr unsigned kOpaque16 = 0xffff;
constexpr unsigned kOpaqueHalf = 0x3c00;

}  // namespace

bool LevelsOpaqueTable::prepare(PixelFormat format, LevelsRow exact, Lookup lookup) {
    adjust_ = nullptr;
    switch (format) {
        case PixelFormat::RG8Unorm:
            return use<std::uint8_t, 2, kOpaque8>(exact, lookup);
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
            return use<std::uint8_t, 4, kOpaque8>(exact, lookup);
        case PixelFormat::RG16Unorm:
            return use<std::uint16_t, 2, kOpaque16>(exact, lookup);
        case PixelFormat::RGBA16Float:
            return use<std::uint16_t, 4, kOpaqueHalf>(exact, lookup);
        default:
            return false;
    }
}

void LevelsOpaqueTable::adjust(std::byte* row, std::size_t count,
                               const LevelsParameters& parameters, LevelsScratch& scratch) {
    adjust_(*this, row, count, parameters, scratch);
}

template <class Channel, std::size_t Channels, unsigned Opaque>
bool LevelsOpaqueTable::use(LevelsRow exact, Lookup lookup) {
    exact_ = exact;
    if (exact == nullptr)
        return false;
    std::fill(std::begin(known_), std::end(known_), 0);
    halvesFilled_ = false;
    constexpr bool halves = std::is_same_v<Channel, std::uint16_t> && Channels == 4;
    if constexpr (halves) {
        if (lookup == Lookup::fastest && widePixelLoopsActive()) {
            adjust_ = adjustPixels<Channel, Channels, Opaque, true>;
            return true;
        }
    }
    adjust_ = adjustPixels<Channel, Channels, Opaque, false>;
    return true;
}

// Every entry from 0 to 1.0, three values to an opaque pixel, through the loop; the entries
// above, which only pixels left to the loop read, are 0. False where the loop leaves such a
// pixel's alpha other than opaque (none does), which no table could then stand in for.
bool LevelsOpaqueTable::fillHalvesUpToOne(const LevelsParameters& parameters,
                                          LevelsScratch& scratch) {
    constexpr std::uint32_t kPerChunk = 3 * kRowChunkPixels;
    const auto valueAt = [](std::uint32_t first, std::size_t pixel, std::size_t c) {
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(
            first + static_cast<std::uint32_t>(3 * pixel + c), kHalfTableEnd - 1));
    };
    std::uint16_t chunk[4 * kRowChunkPixels];
    for (std::uint32_t first = 0; first < kHalfTableEnd; first += kPerChunk) {
        const std::size_t count =
            std::min<std::size_t>(kRowChunkPixels, (kHalfTableEnd - first + 2) / 3);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                chunk[4 * i + c] = valueAt(first, i, c);
            chunk[4 * i + 3] = kOpaqueHalf;
        }
        exact_(reinterpret_cast<std::byte*>(chunk), nullptr, count, parameters, scratch);
        for (std::size_t i = 0; i < count; ++i) {
            if (chunk[4 * i + 3] != kOpaqueHalf)
                return false;
            for (std::size_t c = 0; c < 3; ++c)
                entries_[valueAt(first, i, c)] = chunk[4 * i + c];
        }
    }
    std::fill(std::begin(entries_) + kHalfTableEnd, std::end(entries_), 0);
    return true;
}

// One pass over the chunk: an opaque pixel whose values are all in the table is looked up
// where it is; any other pixel (of another alpha, or holding a value not met yet) is listed.
template <class Channel, std::size_t Channels, unsigned Opaque>
std::size_t LevelsOpaqueTable::lookUpPortable(Channel* pixels, std::size_t count, Channel* others,
                                              std::uint32_t* positions) const {
    constexpr std::size_t kColours = Channels - 1;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Channel* pixel = pixels + Channels * i;
        bool looked = pixel[kColours] == Opaque;
        for (std::size_t c = 0; c < kColours; ++c)
            looked = looked && known(pixel[c]);
        if (looked) {
            for (std::size_t c = 0; c < kColours; ++c)
                pixel[c] = static_cast<Channel>(entries_[pixel[c]]);
        } else {
            std::memcpy(others + Channels * listed, pixel, sizeof(Channel) * Channels);
            positions[listed++] = static_cast<std::uint32_t>(i);
        }
    }
    return listed;
}

// The listed pixels go through the loop in one run and are put back. A pixel's result depends
// on its own bytes only, so new neighbours change nothing; and the run's opaque pixels fill
// the table with their values' results.
template <class Channel, std::size_t Channels, unsigned Opaque, bool Wide>
void LevelsOpaqueTable::adjustPixels(LevelsOpaqueTable& table, std::byte* row, std::size_t count,
                                     const LevelsParameters& parameters, LevelsScratch& scratch) {
    constexpr std::size_t kColours = Channels - 1;
    auto* pixels = reinterpret_cast<Channel*>(row);
    // A chunk of few opaque pixels (a soft or translucent layer) costs less through the loop
    // as it is than looked up; every eighth pixel tells. The AVX-512 pass looks every pixel
    // up, opaque or not, and its loop is fast enough that with one pixel in four left to it
    // (listed, run and put back) the two cost about the same: it is taken from seven opaque
    // pixels in eight, where it clearly pays. The portable pass pays from a quarter.
    std::size_t sampled = 0, opaque = 0;
    for (std::size_t i = 0; i < count; i += 8, ++sampled)
        opaque += pixels[Channels * i + kColours] == Opaque ? 1 : 0;
    if (Wide ? 8 * opaque < 7 * sampled : 4 * opaque < sampled) {
        table.exact_(row, nullptr, count, parameters, scratch);
        return;
    }
    if constexpr (Wide) {
        if (!table.halvesFilled_) {
            if (!table.fillHalvesUpToOne(parameters, scratch)) {
                // The portable pass fills only what the loop's results allow.
                table.adjust_ = adjustPixels<Channel, Channels, Opaque, false>;
                table.adjust_(table, row, count, parameters, scratch);
                return;
            }
            table.halvesFilled_ = true;
        }
        ListedHalves listed;
        const std::size_t listedCount =
            lookUpOpaqueHalvesAvx512(pixels, count, table.entries_, listed);
        if (listedCount == 0)
            return;
        table.exact_(reinterpret_cast<std::byte*>(listed.pixels), nullptr, listedCount, parameters,
                     scratch);
        putBackHalvesAvx512(pixels, count, listed);
        return;
    }
    Channel others[Channels * kRowChunkPixels];
    std::uint32_t positions[kRowChunkPixels];
    const std::size_t otherCount =
        table.lookUpPortable<Channel, Channels, Opaque>(pixels, count, others, positions);
    if (otherCount == 0)
        return;
    table.exact_(reinterpret_cast<std::byte*>(others), nullptr, otherCount, parameters, scratch);
    for (std::size_t k = 0; k < otherCount; ++k) {
        Channel* pixel = pixels + Channels * positions[k];
        const Channel* adjusted = others + Channels * k;
        // (An opaque result of an opaque pixel, as every loop gives; the check keeps the
        // table true to the loop whatever it does.)
        if (pixel[kColours] == Opaque && adjusted[kColours] == Opaque) {
            for (std::size_t c = 0; c < kColours; ++c) {
                table.entries_[pixel[c]] = adjusted[c];
                table.markKnown(pixel[c]);
            }
        }
        std::memcpy(pixel, adjusted, sizeof(Channel) * Channels);
    }
}

}  // namespace velvik::gpu::kernels
