/*
 * The shared steps for giving a layer a mask, taking it away, baking it into the pixels and
 * pricing it for undo. Attaching and detaching keep the mask, its thumbnail and the dirty flags in
 * step, then notify the thumbnail listeners; neither records an undo operation itself.
 */
#include "commands/LayerMaskSteps.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/ThumbnailGenerator.h"
#include "gpu/KernelRecords.h"

namespace velvik {

void attachMask(Layer& layer, std::shared_ptr<LayerMask> mask, Document& document) {
    // Taken before the mask pointer is moved into the layer, after which mask is null.
    gpu::Texture& maskTexture = *mask->maskTexture()->texture();
    layer.setMask(std::move(mask));
    std::optional<QImage> thumbnail = ThumbnailGenerator::shared().maskThumbnail(maskTexture);
    const bool rendered = thumbnail.has_value();
    layer.setMaskThumbnailImage(std::move(thumbnail));
    // A failed render leaves no image and a dirty flag, so the thumbnail still counts as outdated.
    layer.setMaskThumbnailDirty(!rendered);
    NotificationCenter::defaultCenter().post(notifications::thumbnailsDidUpdate);
    document.setIsDirty(true);
}

void detachMask(Layer& layer, Document& document) {
    layer.setMask(nullptr);
    if (layer.maskThumbnailImage())
        layer.setMaskThumbnailImage(std::nullopt);
    layer.setMaskThumbnailDirty(true);
    // Without a mask there is nothing left to be selected as the layer's mask.
    layer.setIsMaskSelected(false);
    NotificationCenter::defaultCenter().post(notifications::thumbnailsDidUpdate);
    document.setIsDirty(true);
}

bool bakeMask(gpu::Texture& layerTexture, gpu::Texture& maskTexture, ColorMode colorMode,
              const gpu::GpuContext& context) {
    // Dispatched here rather than through the context's wrapper: the callers take the mask away
    // only when it really was baked in, and only the dispatch's result tells.
    const gpu::ColorModeRecord record{static_cast<std::uint32_t>(rawValue(colorMode))};
    // The layer texture is the only one bound besides the mask, so the result is written in place.
    return context.dispatch(context.applyLayerMaskPipeline, layerTexture,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&layerTexture, 0);
                                encoder.setTexture(&maskTexture, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

std::int64_t maskMemoryCost(const LayerMask& mask) {
    // Counts two bytes per mask pixel: 1000 x 500 costs 1,000,000 bytes.
    return mask.maskTexture()->width() * mask.maskTexture()->height() * 2;
}

}  // namespace velvik
