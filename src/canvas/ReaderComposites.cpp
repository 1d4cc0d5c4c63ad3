/*
 * Makes flattened pictures of a document for code that reads them rather than draws the view: one
 * at thumbnail size, one at full size kept in the document, and one handed out in bands of rows.
 * All three run a LayerTreeCompositor and differ in what they feed it and where the result lands.
 * The thumbnail path shrinks each layer and mask first and composites the small textures. The
 * full-size path compares the document's stored tree hash and flag with the present tree before it
 * does any work.
 */
#include "canvas/ReaderComposites.h"

#include <memory>
#include <vector>

#include "canvas/CompositingHash.h"
#include "canvas/LayerTreeCompositor.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "engine/ThumbnailGenerator.h"

namespace velvik {
namespace {

// The thumbnail's samples of source as a texture of the thumbnail's size; null on failure.
gpu::TexturePtr sampledTexture(gpu::Texture& source, const gpu::GpuContext& context) {
    const std::optional<ThumbnailSamples> samples = readThumbnailSamples(source, context);
    if (!samples)
        return nullptr;
    gpu::TexturePtr texture =
        context.device->makeTexture({samples->format, samples->width, samples->height,
                                     gpu::StorageMode::Shared, gpu::TextureUsageShaderRead});
    // The samples are uploaded with rows packed end to end, so the stride is width times pixel
    // size: 200 samples of 4 bytes make 800 bytes.
    const std::size_t rowBytes =
        static_cast<std::size_t>(samples->width) * gpu::bytesPerPixel(samples->format);
    if (!texture || !texture->replaceRegion({{0, 0}, {samples->width, samples->height}},
                                            samples->pixels.data(), rowBytes)) {
        return nullptr;
    }
    return texture;
}

}  // namespace

std::optional<ThumbnailSamples> compositeThumbnailSamples(const Document& document,
                                                          const gpu::GpuContext& context) {
    const std::int64_t canvasWidth = document.canvasWidth();
    const std::int64_t canvasHeight = document.canvasHeight();
    const ThumbnailGeometry geometry = thumbnailGeometry(canvasWidth, canvasHeight);
    const gpu::PixelFormat format = displayPixelFormat(document.colorMode());
    const gpu::TexturePtr target = context.device->makeTexture(
        {format, geometry.width, geometry.height, gpu::StorageMode::Shared,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (!target)
        return std::nullopt;

    // The sampled textures stay alive until the composite has run.
    std::vector<gpu::TexturePtr> held;
    bool failed = false;
    // Samples one layer or mask texture and keeps the result in held. A failure is also noted in
    // failed, because the source callback can only answer with pixels or nothing, and nothing is
    // also its answer for a layer that is merely left out.
    const auto sampled = [&](const gpu::TexturePtr& texture) -> gpu::Texture* {
        held.push_back(sampledTexture(*texture, context));
        if (!held.back())
            failed = true;
        return held.back().get();
    };
    LayerTreeCompositor compositor(context);
    const auto source = [&](const Layer& layer) -> std::optional<LayerTreeCompositor::LayerPixels> {
        // As in the full composite, a texture of another size than the canvas is left out.
        const gpu::TexturePtr& texture = layer.texture();
        if (!texture || texture->width() != canvasWidth || texture->height() != canvasHeight)
            return std::nullopt;
        LayerTreeCompositor::LayerPixels pixels{sampled(texture), nullptr, 0, 0};
        // A missing or disabled mask leaves the layer unmasked, while an enabled mask without a
        // texture leaves the whole layer out.
        if (const LayerMaskPtr& mask = layer.mask(); mask && mask->isEnabled()) {
            const gpu::TexturePtr& maskTexture = mask->maskTexture()->texture();
            if (!maskTexture)
                return std::nullopt;
            pixels.mask = sampled(maskTexture);
        }
        if (failed)
            return std::nullopt;
        return pixels;
    };
    // The outcome alone is not enough: a layer whose sampling failed looks to the compositor like
    // one left out, so failed is checked too, or the thumbnail could lack a layer without notice.
    if (compositor.compositeInto(document, *target, source) !=
            LayerTreeCompositor::Outcome::composited ||
        failed) {
        return std::nullopt;
    }

    ThumbnailSamples samples;
    samples.format = format;
    samples.width = geometry.width;
    samples.height = geometry.height;
    const std::size_t rowBytes =
        static_cast<std::size_t>(geometry.width) * gpu::bytesPerPixel(format);
    samples.pixels.resize(rowBytes * static_cast<std::size_t>(geometry.height));
    if (!target->getBytes(samples.pixels.data(), rowBytes,
                          {{0, 0}, {geometry.width, geometry.height}})) {
        return std::nullopt;
    }
    return samples;
}

std::optional<ThumbnailSamples> compositeThumbnailSamplesForThumbnails(Document& document) {
    return compositeThumbnailSamples(document, ThumbnailGenerator::shared().context());
}

bool compositeDocumentForReading(Document& document) {
    const std::int64_t hash = compositingHash(document.rootNodes());
    // When the flag is clear and the hashes match, nothing is composited, and the answer is
    // whether the document has a composited texture at all.
    if (!document.needsCompositing() && document.compositedTreeHash() == hash)
        return document.compositedTexture() != nullptr;
    LayerTreeCompositor compositor(gpu::GpuContext::shared());
    if (compositor.composite(document) != LayerTreeCompositor::Outcome::composited)
        return false;
    // Hash and flag are written only after a successful composite, so a failed one is tried again
    // at the next call.
    document.setCompositedTreeHash(hash);
    document.setNeedsCompositing(false);
    return true;
}

fileio::CompositeRows compositeRowsForReading(const gpu::GpuContext& context) {
    // The compositor sits behind a shared_ptr so that copies of the returned function share it and
    // it lives as long as the last of them.
    auto compositor = std::make_shared<LayerTreeCompositor>(context);
    return [compositor](const Document& document, gpu::Texture& band, std::int64_t top) {
        return compositor->compositeRows(document, band, top) ==
               LayerTreeCompositor::Outcome::composited;
    };
}

}  // namespace velvik
