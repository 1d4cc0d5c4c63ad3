#pragma once

// Kernels that move whole pixels: the selection move, the move tool's drag, and the copy
// command's extraction of the selected pixels. Positions whose source lies outside the
// source texture come out as zero bytes: transparent, or unselected for masks.

#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Destination mask (texture 0) pixel (x, y) = source mask (texture 1) at (x - dx, y - dy);
// offset record at buffer 0. Both R16Float, distinct textures (their sizes may differ).
void translateMask(const KernelArgs& args, const GridRange& range);
bool validateTranslateMask(const KernelArgs& args);

// As translateMask for any pixel format, the same for both textures; offset record at
// buffer 0, colour mode record at buffer 1. Pixels are copied byte for byte.
void translateLayerPixels(const KernelArgs& args, const GridRange& range);
bool validateTranslateLayerPixels(const KernelArgs& args);

// Output (texture 2) pixel (x, y) = layer (texture 0) pixel at (origin x + x, origin y + y)
// scaled in every channel by the selection mask (texture 1, R16Float) at that canvas
// position, with the mask value taken as 0...1: fully selected pixels are copied exactly,
// unselected and off-canvas ones come out transparent. Extract record at buffer 0; output
// and layer share a format.
void extractMaskedPixels(const KernelArgs& args, const GridRange& range);
bool validateExtractMaskedPixels(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
