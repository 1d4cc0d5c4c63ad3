#pragma once

#include <QString>

#include <optional>

#include "engine/LayerNode.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// A complete copy of source, not inserted anywhere: every layer and folder at any depth gets a
// fresh id, its name followed by " Copy", the source's opacity, blend mode and visibility, and
// is unlocked; folders keep isExpanded and their children's order. A layer copy gets a new
// texture of the document's canvas size and layer format holding the source's pixels, with its
// thumbnail rendered; a mask gets a new mask (fresh id, same enabled state and pixels) and the
// source's mask thumbnail image.
//
// All or nothing: when a texture or mask texture cannot be created, or a pixel copy cannot run,
// the result is none, nothing of the copy survives and *failureMessage (when given) receives
// Document::kLayerTextureFailure. A copy is never handed out with pixels missing.
std::optional<LayerNode> deepCopyNode(const Document& document, const LayerNode& source,
                                      const gpu::GpuContext& context,
                                      QString* failureMessage = nullptr);

}  // namespace velvik
