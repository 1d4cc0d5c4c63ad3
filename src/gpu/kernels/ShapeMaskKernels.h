#pragma once

// Kernels that rewrite a whole R16Float mask with a shape: 1 inside, 0 outside, feathered
// edges in between. Bindings: texture 0 the mask; the rectangle or ellipse record at buffer
// 0, or the points (pairs of f32) at buffer 0 and the polygon count record at buffer 1.

#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Feather 0: exactly the pixels of the rectangle are 1. Feather r > 0: each axis fades
// with a smoothstep from 1 at r inside the edge to 0 at r outside it (0.5 on the edge); the
// two axes multiply, which rounds the corners as a blurred rectangle's are.
void fillRectMask(const KernelArgs& args, const GridRange& range);
bool validateFillRectMask(const KernelArgs& args);

// Feather 0: 1 where the pixel centre lies inside the ellipse (or on it). Feather r > 0:
// the same smoothstep over [-r, r] about the outline, by an estimate of the distance to the
// outline that is exact for circles. Radii that are not positive give an empty mask.
void fillEllipseMask(const KernelArgs& args, const GridRange& range);
bool validateFillEllipseMask(const KernelArgs& args);

// 1 where the pixel centre lies inside the polygon (closed from the last point to the
// first) by the even-odd rule, so a lasso that crosses itself leaves the doubly enclosed
// part unselected. Fewer than 3 points, or any coordinate that is not finite, give an
// empty mask.
void fillPolygonMask(const KernelArgs& args, const GridRange& range);
bool validateFillPolygonMask(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
