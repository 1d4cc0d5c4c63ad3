#pragma once

// Bounding-rectangle kernels: each widens the bounds buffer at buffer 0 (min x, min y,
// max x, max y as u32, set to 0xFFFFFFFF, 0xFFFFFFFF, 0, 0 before the dispatch) to cover
// every pixel that counts. Each range finds its own box and merges it atomically once.

#include <optional>

#include "gpu/Geometry.h"
#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Counts every mask pixel (texture 0, R16Float) above 0.
void selectionBoundingRect(const KernelArgs& args, const GridRange& range);
bool validateSelectionBoundingRect(const KernelArgs& args);

// Counts every pixel with content of texture 0: alpha above 0 for a layer texture (the
// alpha channel is the format's: the second of the grey formats, the fourth of the RGBA
// ones), value above 0 for an R16Float texture. The colour mode record at buffer 1 and the
// mask flag record at buffer 2 must be bound; a mask flag of 1 requires an R16Float texture.
void layerContentBoundingRect(const KernelArgs& args, const GridRange& range);
bool validateLayerContentBoundingRect(const KernelArgs& args);

// The rectangle layerContentBoundingRect finds, without reading the whole texture: the first
// row with content is searched from the top and the last from the bottom, then the rows
// between only from their ends to the columns found so far. Opaque content, or content
// reaching the edges, is found from a thin border of pixels. None when nothing has content.
std::optional<PixelRect> layerContentBounds(const Texture& texture);

}  // namespace velvik::gpu::kernels
