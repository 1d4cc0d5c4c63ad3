#pragma once

// The magic wand's kernels. The colour test (wandColorMatches) compares all four channels
// of the sample, as the kernels read it, with the seed colour of the wand record.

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

// Smooths a wand selection's staircase edge: each pixel of the mask (texture 0) becomes the
// 3x3 binomial average (1 2 1 / 2 4 2 / 1 2 1, over 16) of the copy (texture 1, same size)
// around it, with the copy's edge pixels repeated beyond its borders. Pixels whose
// neighbours all share their value keep it exactly, so the inside stays 1 and the outside 0.
void magicWandAntialias(const KernelArgs& args, const GridRange& range);
bool validateMagicWandAntialias(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
