#pragma once

// Row loops of the kernels that weigh a colour layer's pixels by coverage (a selection or a
// layer mask, one float 0...1 per pixel): fillWithSelection's move toward a colour and
// applyLayerMask's scaling. Each loop loads count pixels (at most kRowChunkPixels) of one row
// in its format, changes them and stores them back in place.
//
// The portable loops go through the colour view (ColorRows) and take every colour format. The
// AVX2 loops exist for RGBA8Unorm and RGBA16Float, the AVX-512 ones for RGBA8Unorm (whose
// conversions make it the heavier); they do the same float operations in one pass and store the
// same bytes.

#include <cstddef>

#include "gpu/PixelFormat.h"

namespace velvik::gpu::kernels {

// What a chunk of coverage holds: every value 0, every value 1, or anything else. Kernels skip
// or shortcut the first two.
enum class CoverageKind { Empty, Partial, Full };

// loadCoverageRow (count R16Float values clamped to 0...1, NaN as 0, into values) that also
// tells the chunk's kind. An empty chunk (count 0) is Empty.
CoverageKind loadCoverageChunk(const std::byte* src, std::size_t count, float* values);
// Each path alone, for tests; the AVX2 one must only run where fastPixelLoopsSupported().
CoverageKind loadCoverageChunkPortable(const std::byte* src, std::size_t count, float* values);
CoverageKind loadCoverageChunkAvx2(const std::byte* src, std::size_t count, float* values);

// rgba = rgba (1 - t) + color t for each pixel's coverage t (ColorMath's mix); color holds
// four premultiplied floats.
using MixTowardColorRow = void (*)(std::byte* row, const float* coverage, const float* color,
                                   std::size_t count);
// rgba = rgba t: every channel, alpha included, times the pixel's coverage.
using ScaleByCoverageRow = void (*)(std::byte* row, const float* coverage, std::size_t count);

// The loop the kernels run for a colour format: the AVX-512 one where widePixelLoopsActive()
// and the format has one, else the AVX2 one where fastPixelLoopsActive() and the format has one,
// else the portable one. Null for a format outside the colour view.
MixTowardColorRow mixTowardColorRow(PixelFormat format);
ScaleByCoverageRow scaleByCoverageRow(PixelFormat format);

// Each path alone, so that tests can compare them. The AVX2 and AVX-512 loops are null for
// formats they do not cover and must only run where fastPixelLoopsSupported(), respectively
// widePixelLoopsSupported().
MixTowardColorRow mixTowardColorRowPortable(PixelFormat format);
ScaleByCoverageRow scaleByCoverageRowPortable(PixelFormat format);
MixTowardColorRow mixTowardColorRowAvx2(PixelFormat format);
ScaleByCoverageRow scaleByCoverageRowAvx2(PixelFormat format);
MixTowardColorRow mixTowardColorRowAvx512(PixelFormat format);
ScaleByCoverageRow scaleByCoverageRowAvx512(PixelFormat format);

}  // namespace velvik::gpu::kernels
