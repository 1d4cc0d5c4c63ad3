#pragma once

#include <optional>

#include "engine/ThumbnailSampling.h"
#include "fileio/SaveSnapshot.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// The pixels the composite thumbnails show (ThumbnailSamples of the canvas's size), composited
// from the same sampled pixels of each layer and mask rather than read from a full composite.
// Compositing works pixel by pixel, so these equal the samples of a full composite, for a
// small fraction of the work: the canvas can then leave the full-resolution composite to the
// readers that need all of it. None when a texture cannot be made or the work fails.
std::optional<ThumbnailSamples> compositeThumbnailSamples(const Document& document,
                                                          const gpu::GpuContext& context);

// The same through the thumbnail generator's context: the document's thumbnail manager's
// composite sampler.
std::optional<ThumbnailSamples> compositeThumbnailSamplesForThumbnails(Document& document);

// The document's compositor (Document::setCompositor) for readers of the whole flattened
// image: when needsCompositing is set or the tree's hash differs from the one the composited
// texture was made at, composites the tree into it through the shared context, records the
// hash and clears needsCompositing. True when the texture is then current; on failure it keeps
// its previous picture and needsCompositing stays set.
bool compositeDocumentForReading(Document& document);

// How a save composites the flattened image for its preview: a band of rows at a time, with
// the pixels the full composite has, so a large canvas's save never holds a composite of the
// whole canvas. Each function keeps one compositor for all its bands (a group's temporary is
// made once).
fileio::CompositeRows compositeRowsForReading(const gpu::GpuContext& context);

}  // namespace velvik
