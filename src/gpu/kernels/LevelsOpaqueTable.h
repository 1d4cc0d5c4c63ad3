#pragma once

// Levels of opaque pixels by lookup. For a pixel whose alpha is exactly opaque, the levels
// loops store for each colour channel a value that depends on that channel's stored value
// alone (c / 1 through the same function for every channel). So a table holding what a loop
// stores for each stored value of an opaque pixel (indexed by the 8-bit value, or by the 16-bit
// one: every half-float bit pattern, NaN, infinities and negatives included) gives the loop's
// own bytes without its division or power. Pixels of any other alpha still go through the
// loop, gathered into one run per chunk.
//
// The entries are filled as values first appear, from what the loop itself stores for the
// opaque pixels holding them, so the table holds the bytes of whichever loop (portable or
// AVX2) the kernel uses, and a kernel call computes each value it meets about once, however
// many pixels hold it.

#include <cstddef>
#include <cstdint>

#include "gpu/PixelFormat.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorAdjustRows.h"

namespace velvik::gpu::kernels {

class LevelsOpaqueTable {
public:
    // Pixels of one kernel call from which the table pays for its setup.
    static constexpr std::size_t kWorthwhilePixels = 1024;

    // Which pass looks the pixels up: the AVX-512 one where widePixelLoopsActive() and the
    // format has one (half floats), else the portable one; or the portable one always, so that
    // tests can compare the two.
    enum class Lookup { fastest, portable };

    // Empties the table for format and the loop exact. False, and the table unusable, for a
    // format without a table (32-bit floats) or a null loop.
    bool prepare(PixelFormat format, LevelsRow exact, Lookup lookup = Lookup::fastest);

    // Adjusts count pixels (at most kRowChunkPixels) of row in place without a selection,
    // storing exactly what exact stores: opaque pixels by table, the others through exact.
    // Only after a successful prepare(), always with the same parameters.
    void adjust(std::byte* row, std::size_t count, const LevelsParameters& parameters,
                LevelsScratch& scratch);

    // What an entry not filled yet holds. A value whose entry would hold this very pattern
    // stays unfilled for the vector pass, whose pixels then keep going through the loop.
    static constexpr std::uint16_t kUnfilled = 0xffff;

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

    bool known(std::size_t value) const { return (known_[value >> 6] >> (value & 63)) & 1; }
    void markKnown(std::size_t value) { known_[value >> 6] |= std::uint64_t{1} << (value & 63); }

    LevelsRow exact_ = nullptr;
    AdjustRow adjust_ = nullptr;
    std::uint64_t known_[65536 / 64];  // one bit per value whose entry is filled
    // Indexed by the stored channel value; 8-bit formats use the first 256 entries. For the
    // vector pass, kUnfilled where not filled, and one spare entry after the last, for 32-bit
    // reads of it.
    std::uint16_t entries_[65536 + 1];
};

// The RGBA16Float pixels of a chunk that the AVX-512 pass leaves to the loop, in order, with
// room for whole registers past them; and for each step of sixteen pixels, the lanes listed
// and the opaque ones among them (listed for an entry not filled yet).
struct ListedHalves {
    std::uint16_t pixels[4 * (kRowChunkPixels + 8)];
    std::uint16_t lanes[kRowChunkPixels / 16];
    std::uint16_t opaque[kRowChunkPixels / 16];
};

// The table's pass over count RGBA16Float pixels (at most kRowChunkPixels) in AVX-512, sixteen
// pixels a step: an opaque pixel whose three colour entries are filled (not kUnfilled) is
// looked up in place; every other pixel is listed. Returns how many were listed. entries as
// LevelsOpaqueTable holds them. Only where widePixelLoopsSupported().
std::size_t lookUpOpaqueHalvesAvx512(std::uint16_t* pixels, std::size_t count,
                                     const std::uint16_t* entries, ListedHalves& listed);

// Puts the listed pixels (adjusted by then) back where they came from, whole steps at a time;
// a listed opaque pixel whose result is opaque first fills the entries of its values. Only
// where widePixelLoopsSupported().
void putBackHalvesAvx512(std::uint16_t* pixels, std::size_t count, const ListedHalves& listed,
                         std::uint16_t* entries);

}  // namespace velvik::gpu::kernels
