#pragma once

// Row loops of compositeLayer: count source pixels (at most kRowChunkPixels) blended into the
// destination row at the same position.
//
// The source is first scaled by k, which is 1 (BlendCoverage::Full), the opacity (Opacity) or
// the opacity times the pixel's mask value (Masked). A source pixel whose scaled alpha is not
// above 0 is scaled by 0 altogether: with a zero source every blend gives the destination back
// exactly, even when the source held stray colour at alpha 0. Alpha becomes as + ab (1 - as).
//
// The portable loop goes through the colour view (ColorRows) and takes every colour source
// format and RGBA destination format. The AVX2 loops exist where source and destination are
// both RGBA8Unorm or both RGBA16Float, the AVX-512 ones (whose eight-bit loop, heavy in
// arithmetic, gains most from the width) where both are RGBA8Unorm; they do the same float
// operations in one pass and store the same bytes.

#include <cstddef>

#include "gpu/ColorModes.h"
#include "gpu/PixelFormat.h"

namespace velvik::gpu::kernels {

enum class BlendCoverage { Full, Opacity, Masked };

// What stays the same for a whole dispatch. opacity is clamped to 0...1.
struct BlendSetup {
    PixelFormat source = PixelFormat::Invalid;
    PixelFormat destination = PixelFormat::Invalid;
    BlendMode mode = BlendMode::normal;
    BlendCoverage coverage = BlendCoverage::Full;
    float opacity = 1;
};

// mask holds count mask values (clamped to 0...1) with BlendCoverage::Masked; it is not read
// otherwise and may be null.
using BlendRow = void (*)(const BlendSetup& setup, const std::byte* source, std::byte* destination,
                          const float* mask, std::size_t count);

// The loop the kernel runs: the AVX-512 one where widePixelLoopsActive() and the formats have
// one, else the AVX2 one where fastPixelLoopsActive() and the formats have one, else the
// portable one.
BlendRow blendRow(const BlendSetup& setup);

// Each path alone, so that tests can compare them. The AVX2 and AVX-512 loops are null for
// formats they do not cover and must only run where fastPixelLoopsSupported(), respectively
// widePixelLoopsSupported().
BlendRow blendRowPortable(const BlendSetup& setup);
BlendRow blendRowAvx2(const BlendSetup& setup);
BlendRow blendRowAvx512(const BlendSetup& setup);

}  // namespace velvik::gpu::kernels
