#pragma once

// The magic wand's kernels. The colour test (wandColorMatches) compares all four channels
// of the sample, as the kernels read it, with the seed colour of the wand record.

#include <cstddef>
#include <cstdint>

#include "gpu/KernelRecords.h"
#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Rewrites the whole mask (texture 1, R16Float, the sample's size): 1 where the sample
// (texture 0) matches the seed colour of the wand record (buffer 0), 0 elsewhere.
void magicWandNonContiguous(const KernelArgs& args, const GridRange& range);
bool validateMagicWandNonContiguous(const KernelArgs& args);

// Writes one byte per sample pixel (texture 0) into the eligibility buffer (buffer 1, at
// least width x height bytes, index y x width + x): 1 where the pixel matches the seed
// colour of the wand record (buffer 0), 0 elsewhere.
void magicWandEligibility(const KernelArgs& args, const GridRange& range);
bool validateMagicWandEligibility(const KernelArgs& args);

// The rank tables of magicWandColorRanks: per channel (r, g, b, a) and 8-bit value, the
// rank of that value's distance from the seed among all distances; kWandUnranked for a
// distance that is NaN (it never matches).
inline constexpr std::size_t kWandRankTableBytes = 4 * 256 * sizeof(std::uint16_t);
inline constexpr std::uint16_t kWandUnranked = 0xFFFF;

// Writes, for every pixel of an RGBA8Unorm sample (texture 0), the largest of its four
// channels' ranks from the tables (buffer 0, kWandRankTableBytes) into the rank buffer
// (buffer 1, two bytes per pixel, index y x width + x).
void magicWandColorRanks(const KernelArgs& args, const GridRange& range);
bool validateMagicWandColorRanks(const KernelArgs& args);

// cells[k] = 1 when ranks[k] < limit, else 0, for count pixels: the eligibility map from
// the ranks for a tolerance that admits the first limit distances.
void markRanksBelow(const std::uint16_t* ranks, std::size_t count, std::uint16_t limit,
                    std::uint8_t* cells);

// Writes the contiguous fill's result into the mask (texture 0, R16Float): 1 where the cell
// of the working map (buffer 0, width x height bytes, index y x width + x) holds
// kWandCellSelected, 0 elsewhere; with the antialias flag of the record (bytes 1) the
// selection is smoothed on the way exactly as magicWandAntialias would smooth that mask.
// One pass instead of a staging texture, a copy and a second pass.
void magicWandCellsToMask(const KernelArgs& args, const GridRange& range);
bool validateMagicWandCellsToMask(const KernelArgs& args);

// The two kernels above over the rows y0 <= y < y1 alone, called from device work that
// visits only the rows a contiguous fill reaches. wandEligibleRows writes those rows of the
// map (width x height bytes) as magicWandEligibility does; wandCellsToMaskRows writes those
// rows of the mask as magicWandCellsToMask does, reading the map's rows y0 - 1 ... y1 (the
// borders repeated), which must hold cells of the three values.
void wandEligibleRows(const Texture& sample, const WandRecord& record, std::int64_t y0,
                      std::int64_t y1, std::uint8_t* cells);
void wandCellsToMaskRows(Texture& mask, const std::uint8_t* cells, bool antialias, std::int64_t y0,
                         std::int64_t y1);

// Smooths a wand selection's staircase edge: each pixel of the mask (texture 0) becomes the
// 3x3 binomial average (1 2 1 / 2 4 2 / 1 2 1, over 16) of the copy (texture 1, same size)
// around it, with the copy's edge pixels repeated beyond its borders. Pixels whose
// neighbours all share their value keep it exactly, so the inside stays 1 and the outside 0.
void magicWandAntialias(const KernelArgs& args, const GridRange& range);
bool validateMagicWandAntialias(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
