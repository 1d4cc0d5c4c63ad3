#pragma once

#include <QString>

#include <cstdint>

#include "gpu/GpuContext.h"
#include "gpu/KernelRecords.h"

namespace velvik {

class Document;

// Image > Canvas Size: gives the canvas a new size without scaling. The old image is placed
// by the anchors (horizontal: -1 left, +1 right, anything else centred; vertical: -1 top,
// +1 bottom, anything else middle): for each axis with d = new - old, the old pixel at p
// lands at p + offset, offset = 0 (anchor -1), d (+1) or d / 2 truncated toward zero
// (centred: 100 -> 103 gives 1, 100 -> 97 gives -1). Pixels that land outside are cut; new
// layer pixels are transparent and new mask pixels 1.0. Masks get fresh ids and keep their
// enabled flags; the selection becomes an empty one of the new size (none when its texture
// cannot be created); a CanvasSizeOperation ("Canvas Size") is pushed; isDirty and
// needsCompositing are set.
//
// Returns whether the canvas changed. False with nothing changed and nothing recorded when
// the size is the current one, when a side is outside 1...16384 (refused), and when a
// texture, copy or undo snapshot fails (*failureMessage, when given, receives
// Document::kLayerTextureFailure or kDisplayTextureFailure).
bool resizeCanvas(Document& document, std::int64_t width, std::int64_t height,
                  std::int64_t horizontalAnchor, std::int64_t verticalAnchor,
                  const gpu::GpuContext& context, QString* failureMessage = nullptr);

// Image > Image Size: scales every layer texture and mask to the new size with the method
// (bicubic, bilinear or nearest neighbour; a value outside them fails the command). Otherwise
// as resizeCanvas, recorded as "Canvas Size" too.
bool resizeImage(Document& document, std::int64_t width, std::int64_t height,
                 gpu::ResampleMethod method, const gpu::GpuContext& context,
                 QString* failureMessage = nullptr);

}  // namespace velvik
