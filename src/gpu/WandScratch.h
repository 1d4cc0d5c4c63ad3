#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/Buffer.h"
#include "gpu/Device.h"
#include "gpu/Geometry.h"
#include "gpu/Texture.h"

namespace velvik::gpu {

// Working memory of the magic wand kept across the runs of one gesture: a tolerance drag
// re-runs the wand on every pointer step, and allocating (and first touching) a map of
// width x height bytes and a mask copy each time costs more than the wand itself. Each
// piece is made on first use and reused while the size stays the same. The sample must not
// change between the runs that share a scratch (a gesture samples one texture, fixed at its
// press). Not thread-safe: one gesture, one scratch.
class WandScratch {
public:
    // The contiguous fill's working map of width x height cells; null when it cannot be had.
    // Its contents are whatever the last run left.
    Buffer* cells(Device& device, std::int64_t width, std::int64_t height);
    // An R16Float texture of width x height (private, shader read and write) for the
    // antialiasing pass's copy of the mask; null when it cannot be had.
    Texture* maskCopy(Device& device, std::int64_t width, std::int64_t height);

    // The colour test of an 8-bit sample against one seed colour, done once for the gesture:
    // every distinct channel distance the sample can have from the seed, ascending, and per
    // pixel the rank of its largest channel distance in that list (two bytes, index
    // y x width + x). A tolerance then selects the pixels whose rank lies below the count
    // of distances within it, which is the colour test's answer without reading the sample.
    // Made on the second run of a seed, so that a plain click never pays for it.
    struct ColorRanks {
        BufferPtr ranks;
        const Texture* sample = nullptr;  // the sample and seed of the last run
        Rgba seed;
        bool ranked = false;  // ranks and distances hold that sample's and seed's
        std::vector<float> distances;
    };
    ColorRanks& colorRanks() { return colorRanks_; }

    // The bytes of device memory the scratch holds.
    std::size_t memoryBytes() const;

private:
    BufferPtr cells_;
    TexturePtr maskCopy_;
    ColorRanks colorRanks_;
};

}  // namespace velvik::gpu
