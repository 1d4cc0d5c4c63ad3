#pragma once

// Levels of opaque pixels by lookup. For a pixel whose alpha is exactly opaque, the levels
// loops store for each colour channel a value that depends on that channel's stored value
// alone (c / 1 through the same function for every channel). So a table holding what a loop
// stores for each stored value of an opaque pixel (indexed by the 8-bit value, or by the 16-bit
// one: every half-float bit pattern, NaN, infinities and negatives included) gives the loop's
// own bytes without its division or power. Pixels of any other alpha still go through the
// loop, gathered into one run per chunk.
//
// The entries hold what the loop itself stores for opaque pixels holding their values, so the
// table holds the bytes of whichever loop (portable or vector) the kernel uses. The portable
// pass fills them as values first appear, so that a kernel call computes each value it meets
// about once, however many pixels hold it. The AVX-512 pass for half floats fills every value
// from 0 to 1.0 at once, on its first chunk, and leaves pixels holding others to the loop: a
// table known to be full needs no check per lookup, which lets it look up with plain loads.

#include <cstddef>
#include <cstdint>

#include "gpu/PixelFormat.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorAdjustRows.h"

namespace velvik::gpu::kernels {

class LevelsOpaqueTable {
public:
    // Pixels of one kernel call from which the table pays for its setup; and from which the
    // AVX-512 pass pays for filling every value up to 1.0 first (about five thousand pixels'
    // worth of the loop's work).
    static constexpr std::size_t kWorthwhilePixels = 1024;
    static constexpr std::size_t kFullTablePixels = 32768;

    // Which pass looks the pixels up: the AVX-512 one where widePixelLoopsActive() and the
    // format has one (half floats), else the portable one; or the portable one always, for
    // calls too small to pay for the AVX-512 pass's filling and so that tests can compare them.
    enum class Lookup { fastest, portable };

    // Empties the table for format and the loop exact. False, and the table unusable, for a
    // format without a table (32-bit floats) or a null loop.
    bool prepare(PixelFormat format, LevelsRow exact, Lookup lookup = Lookup::fastest);

    // Adjusts count pixels (at most kRowChunkPixels) of row in place without a selection,
    // storing exactly what exact stores: opaque pixels by table, the others through exact.
    // Only after a successful prepare(), always with the same parameters.
    void adjust(std::byte* row, std::size_t count, const LevelsParameters& parameters,
                LevelsScratch& scratch);

    // The half-float values the AVX-512 pass looks up: the bit patterns from 0 to 1.0.
    static constexpr std::uint32_t kHalfTableEnd = 0x3c01;

private:
    using AdjustRow = void (*)(LevelsOpaqueTable& table, std::byte* row, std::size_t count,
                               const LevelsParameters& parameters, LevelsScratch& scratch);

    // The parts for pixels of Channels channels of type Channel, alpha last, whose opaque
    // alpha is stored as Opaque; Wide for the AVX-512 pass (RGBA16Float only).
    template <class Channel, std::size_t Channels, unsigned Opaque>
    bool use(LevelsRow exact, Lookup lookup);
    template <class Channel, std::size_t Channels, unsigned Opaque, bool Wide>
    static void adjustPixels(LevelsOpaqueTable& table, std::byte* row, std::size_t count,
                             const LevelsParameters& parameters, LevelsScratch& scratch);
    template <class Channel, std::size_t Channels, unsigned Opaque>
    std::size_t lookUpPortable(Channel* pixels, std::size_t count, Channel* others,
                               std::uint32_t* positions) const;

    bool fillHalvesUpToOne(const LevelsParameters& parameters, LevelsScratch& scratch);

    bool known(std::size_t value) const { return (known_[value >> 6] >> (value & 63)) & 1; }
    void markKnown(std::size_t value) { known_[value >> 6] |= std::uint64_t{1} << (value & 63); }

    LevelsRow exact_ = nullptr;
    AdjustRow adjust_ = nullptr;
    bool halvesFilled_ = false;        // the AVX-512 pass's entries are all filled
    std::uint64_t known_[65536 / 64];  // one bit per value whose entry is filled
    // Indexed by the stored channel value; 8-bit formats use the first 256 entries.
    std::uint16_t entries_[65536];
};

// The RGBA16Float pixels of a chunk that the AVX-512 pass leaves to the loop, in order, with
// room for whole registers past them; and for each step of sixteen pixels, the lanes listed.
struct ListedHalves {
    std::uint16_t pixels[4 * (kRowChunkPixels + 8)];
    std::uint16_t lanes[kRowChunkPixels / 16];
};

// The table's pass over count RGBA16Float pixels (at most kRowChunkPixels) in AVX-512. Every
// pixel but the opaque ones whose colour values are all at most 1.0 is listed; then every
// pixel's colour values are looked up in place in entries, which must hold every value up to
// 1.0 and some value for each other (the listed pixels' results come from the loop and are put
// back over theirs). Returns how many were listed. Only where widePixelLoopsSupported().
std::size_t lookUpOpaqueHalvesAvx512(std::uint16_t* pixels, std::size_t count,
                                     const std::uint16_t* entries, ListedHalves& listed);

// Puts the listed pixels (adjusted by then) back where they came from, whole steps at a time.
// Only where widePixelLoopsSupported().
void putBackHalvesAvx512(std::uint16_t* pixels, std::size_t count, const ListedHalves& listed);

}  // namespace velvik::gpu::kernels
