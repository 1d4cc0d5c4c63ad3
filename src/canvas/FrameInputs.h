#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Document.h"
#include "gpu/CanvasRecords.h"
#include "gpu/Texture.h"

namespace velvik {

// Everything a canvas frame's picture depends on, so that the renderer can tell a frame that
// would draw the same pixels as the last one into the same drawable. Textures are held weakly:
// one that was released since never matches, even if a new one took its address.
struct FrameInputs {
    std::weak_ptr<gpu::Texture> drawable;
    gpu::CanvasViewUniforms uniforms;
    const Document* document = nullptr;
    std::weak_ptr<gpu::Texture> compositedTexture;
    std::uint64_t compositeGeneration = 0;
    ChannelVisibility channelVisibility;
    // The selection outline is animated: a frame that shows it never repeats the last one.
    bool showsSelection = false;
    // The stateRevision of each tool overlay, in the renderer's list order.
    std::vector<std::uint64_t> overlayRevisions;

    // Whether a frame with these inputs draws exactly what a frame with `last` drew. Uniforms
    // compare exactly (a NaN never matches).
    bool repeats(const FrameInputs& last) const;
};

}  // namespace velvik
