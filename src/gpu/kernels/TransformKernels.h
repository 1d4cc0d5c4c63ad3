#pragma once

// The move and free transform tools' kernels: each destination pixel (texture 1) samples
// the source (texture 0, same format, a distinct texture) bilinearly at a position found
// from its centre (x + 0.5, y + 0.5) (where the map shrinks, the mean of several bilinear
// taps spread over the pixel, so that reductions do not alias), in continuous canvas coordinates
// where pixel (i, j) covers [i, i + 1) x [j, j + 1). Source positions outside the source read as 0
// (clamp-to-zero), so content that leaves the source comes out transparent. A record with
// a parameter that is not finite fails validation and leaves the destination unchanged.

#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Maps the scale record's source rectangle onto its destination rectangle (a positive
// size is required). Pixels whose centres lie outside the destination rectangle become 0.
void scaleLayerRegion(const KernelArgs& args, const GridRange& range);
bool validateScaleLayerRegion(const KernelArgs& args);

// Samples at the pixel centre rotated about the record's centre by minus its angle
// (radians; with y growing downwards a positive angle turns the content clockwise).
void rotateLayerPixels(const KernelArgs& args, const GridRange& range);
bool validateRotateLayerPixels(const KernelArgs& args);

// Samples at (a x + c y + tx, b x + d y + ty) for the pixel centre (x, y): the record holds
// the inverse of the transform being shown.
void affineTransformLayerPixels(const KernelArgs& args, const GridRange& range);
bool validateAffineTransformLayerPixels(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
