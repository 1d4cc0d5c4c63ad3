#pragma once

// Trim's two kernels.

#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Edge indices of the edge scan.
enum TrimEdge : int {
    kTrimEdgeTop = 0,
    kTrimEdgeBottom = 1,
    kTrimEdgeLeft = 2,
    kTrimEdgeRight = 3
};

// Colour tolerance of the trim decision: edge colours within it of each other count as one,
// and pixels within it of the trim colour count as background. Below one 8-bit step, so
// 8-bit images compare exactly; it absorbs half-float rounding.
inline constexpr float kTrimColorTolerance = 0.001f;

// Edge scan over a one-dimensional grid of 4 x max(width, height) positions (more are
// ignored): position p looks at pixel p mod L (L = max(width, height)) of edge p / L, where
// edge 0 is the top row, 1 the bottom row, 2 the left column, 3 the right column, each read
// left to right or top to bottom. Positions beyond an edge's length do nothing. An edge is
// uniform when every pixel's stored bytes equal those of its first pixel (an exact test);
// the flag of a non-uniform edge (edge flags buffer, buffer 0, four u32) becomes 1, the
// others are left as they were (0). The colour of each edge, that of its first pixel as
// the kernels read it, goes to the edge colours buffer (buffer 1, four times four f32).
void checkEdgeUniformity(const KernelArgs& args, const GridRange& range);
bool validateCheckEdgeUniformity(const KernelArgs& args);

// Widens the bounds buffer (buffer 0) to cover every pixel of texture 0 with a channel
// that differs from the colour record's colour (buffer 1) by more than
// kTrimColorTolerance, or is NaN.
void trimBoundingRect(const KernelArgs& args, const GridRange& range);
bool validateTrimBoundingRect(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
