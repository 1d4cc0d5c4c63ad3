#pragma once

#include <QImage>

#include <optional>
#include <vector>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

// Renders the panels' small previews of textures: a layer thumbnail (colour over a grey
// checkerboard), a mask thumbnail (grey) and channel thumbnails (one grey image per colour
// channel), at most 192 x 96 pixels, sampled by nearest neighbour, shown at half their pixel
// size in points (see ThumbnailImages.h for the pixel rules). A thumbnail shows the texture as
// stored: a layer's opacity, blend mode, visibility and mask play no part.
//
// Main thread: each call reads the sampled pixels back through the context and waits for the
// copy. It keeps nothing between calls.
class ThumbnailGenerator {
public:
    // The instance on gpu::GpuContext::shared(), created on first use.
    static ThumbnailGenerator& shared();

    // A generator reading back through context, which must outlive it.
    explicit ThumbnailGenerator(const gpu::GpuContext& context) : context_(context) {}

    // For RG8Unorm, RG16Unorm, RGBA8Unorm and RGBA16Float textures (layers and the composited
    // texture). None for another format, or when the read-back or the image fails.
    std::optional<QImage> layerThumbnail(gpu::Texture& texture) const;
    // For a mask (R16Float). None for another format or when the read-back fails; a null image
    // when the image cannot be allocated.
    std::optional<QImage> maskThumbnail(gpu::Texture& texture) const;
    // In channel order: red, green, blue in the RGB modes, the grey channel in the grey modes.
    // Empty when the read-back fails or the format does not fit the mode.
    std::vector<std::optional<QImage>> channelThumbnails(gpu::Texture& texture,
                                                         ColorMode mode) const;

    const gpu::GpuContext& context() const { return context_; }

private:
    const gpu::GpuContext& context_;
};

}  // namespace velvik
