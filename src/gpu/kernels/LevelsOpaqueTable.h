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
#include "gpu/kernels/ColorAdjustRows.h"

namespace velvik::gpu::kernels {

class LevelsOpaqueTable {
public:
    // Pixels of one kernel call from which the table pays for its setup.
    static constexpr std::size_t kWorthwhilePixels = 1024;

    // Empties the table for format and the loop exact. False, and the table unusable, for a
    // format without a table (32-bit floats) or a null loop.
    bool prepare(PixelFormat format, LevelsRow exact);

    // Adjusts count pixels (at most kRowChunkPixels) of row in place without a selection,
    // storing exactly what exact stores: opaque pixels by table, the others through exact.
    // Only after a successful prepare(), always with the same parameters.
    void adjust(std::byte* row, std::size_t count, const LevelsParameters& parameters,
                LevelsScratch& scratch);

private:
    using AdjustRow = void (*)(LevelsOpaqueTable& table, std::byte* row, std::size_t count,
                               const LevelsParameters& parameters, LevelsScratch& scratch);

    // The parts for pixels of Channels channels of type Channel, alpha last, whose opaque
    // alpha is stored as Opaque.
    template <class Channel, std::size_t Channels, unsigned Opaque>
    bool use(LevelsRow exact);
    template <class Channel, std::size_t Channels, unsigned Opaque>
    static void adjustPixels(LevelsOpaqueTable& table, std::byte* row, std::size_t count,
                             const LevelsParameters& parameters, LevelsScratch& scratch);

    bool known(std::size_t value) const { return (known_[value >> 6] >> (value & 63)) & 1; }
    void markKnown(std::size_t value) { known_[value >> 6] |= std::uint64_t{1} << (value & 63); }

    LevelsRow exact_ = nullptr;
    AdjustRow adjust_ = nullptr;
    std::uint64_t known_[65536 / 64];  // one bit per value whose entry is filled
    // Indexed by the stored channel value; 8-bit formats use the first 256 entries.
    std::uint16_t entries_[65536];
};

}  // namespace velvik::gpu::kernels
