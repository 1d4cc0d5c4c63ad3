#pragma once

// Row loops of convertTexture between the two display depths, RGBA8Unorm and RGBA16Float, in
// one pass: the colour view's load of one format followed by the store of the other (8-bit v
// becomes the half of v / 255; a half is clamped to 0...1, scaled by 255 and rounded to an 8-bit
// value), giving the bytes the kernel's path through the colour view gives.

#include <cstddef>

#include "gpu/PixelFormat.h"

namespace velvik::gpu::kernels {

// count pixels of source (in the loop's source format) into destination; rows of any length.
using ConvertRow = void (*)(const std::byte* source, std::byte* destination, std::size_t count);

// The AVX2 loop for a pair of formats where fastPixelLoopsActive(); null otherwise, and for
// any pair but the two directions between RGBA8Unorm and RGBA16Float, where the kernel goes
// through the colour view. A streaming loop writes the destination with non-temporal stores
// (see streamPixels), for destinations far larger than the caches.
ConvertRow convertRow(PixelFormat from, PixelFormat to, bool streaming);
// The loop alone, for tests; it must only run where fastPixelLoopsSupported().
ConvertRow convertRowAvx2(PixelFormat from, PixelFormat to, bool streaming);

// count pixels of source in colour format from into destination in colour format to, exactly
// as convertTexture converts each row: a copy for the same format, else the loop above where
// there is one, else through the colour view (colour going to grey as its luma). For writers
// that produce a texture's rows themselves and must give the kernel's bytes.
void convertPixels(PixelFormat from, PixelFormat to, const std::byte* source,
                   std::byte* destination, std::size_t count, bool streaming);

}  // namespace velvik::gpu::kernels
