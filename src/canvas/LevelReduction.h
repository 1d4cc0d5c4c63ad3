#pragma once

#include <cstdint>
#include <span>

#include "gpu/Geometry.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

// The pixel work behind the canvas's reduced levels: level 0 is a texture itself, and each
// level halves the one before (a 2 x 2 box average; an odd last column or row is averaged
// with itself, so a level is ceil(half) of the one before).

// The size of level `level` of a width x height texture.
gpu::Size reducedLevelSize(std::int64_t width, std::int64_t height, int level);

// Brings levels (each the halving of the one before it, the first that of source) up to date
// over region of source (rounded out to whole pairs at every level). Two levels are made in one
// pass, so that the rows of the first are halved again while still in the cache rather than
// read back from memory. False when the device work could not run.
bool reduceLevels(const gpu::GpuContext& context, const gpu::Texture& source,
                  std::span<gpu::Texture* const> levels, gpu::Region region);

// Level `level` (at least 1) of source sampled rather than reduced, into destination (of that
// level's size, source's format): each pixel is the mean of the two source pixels at the
// centre of the centre row of the block it stands for, so only one of every 2^level rows is
// read. What the canvas shows for a large texture whose levels are still being made, for the
// frame or two until they land, at a small fraction of the cost of the reduction.
bool sampleLevel(const gpu::GpuContext& context, const gpu::Texture& source,
                 gpu::Texture& destination, int level);

}  // namespace velvik
