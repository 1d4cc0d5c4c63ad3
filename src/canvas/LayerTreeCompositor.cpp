/*
 * Flattens a document's layer tree into one texture on the GPU. composite and compositeRows choose
 * the target and the source of layer pixels; compositeInto clears the target, walks the tree and
 * blends the visible layers in order, gathering the children of an isolating folder in a pooled
 * temporary first. Pass encodes everything on one command buffer, which is committed only when the
 * whole walk has succeeded, so a failure before that leaves the target's pixels as they were.
 */
#include "canvas/LayerTreeCompositor.h"

#include <QtGlobal>

#include <cstdint>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// The bits of 1.0 as a 16-bit float, the texel type of an R16Float mask.
constexpr std::uint16_t kHalfOne = 0x3C00;

// Rounds up so that the last, partial group is dispatched too: 100 texels give (100 + 15) / 16 = 7
// groups. The 16 must match the {16, 16} group size passed in the dispatches below.
gpu::GridSize threadgroupsOver(const gpu::Texture& texture) {
    const auto groups = [](std::int64_t extent) {
        return static_cast<std::uint32_t>((extent + 15) / 16);
    };
    return {groups(texture.width()), groups(texture.height())};
}

bool sameSize(const gpu::Texture& a, const gpu::Texture& b) {
    return a.width() == b.width() && a.height() == b.height();
}

// A folder at full opacity in normal mode adds nothing of its own; any other folder, one
// whose opacity is not a number included, isolates its children.
bool passesThrough(const LayerFolder& folder) {
    return folder.opacity() >= 1.0f && folder.blendMode() == BlendMode::normal;
}

}  // namespace

// The passes of one composite, encoded on its command buffer.
struct LayerTreeCompositor::Pass {
    gpu::CommandBuffer& commandBuffer;
    const gpu::GpuContext& context;
    ColorMode colorMode;
    // Fills the mask slot of blends that have no mask; their record then carries a mask flag of 0.
    gpu::Texture* dummyMask;

    // Zeroes every texel of texture (all four channels, whatever the mode).
    bool encodeClear(gpu::Texture& texture) {
        gpu::ComputeCommandEncoder* encoder = commandBuffer.makeComputeCommandEncoder();
        if (encoder == nullptr)
            return false;
        gpu::ClearRecord record;
        record.colorMode = static_cast<std::uint32_t>(rawValue(rgbModeOfSameDepth(colorMode)));
        encoder->setComputePipelineState(context.clearPipeline);
        encoder->setTexture(&texture, 0);
        encoder->setBytes(&record, sizeof record, 0);
        encoder->dispatchThreadgroups(threadgroupsOver(texture), {16, 16});
        encoder->endEncoding();
        return true;
    }

    // The dispatch is sized by the destination, so a larger, cropped source costs no more than the
    // part that is shown. False means that no encoder could be made, and compositeInto then gives
    // up the whole composite.
    bool encodeBlend(gpu::Texture& source, gpu::Texture& destination, gpu::Texture* mask,
                     const gpu::CompositeRecord& record) {
        gpu::ComputeCommandEncoder* encoder = commandBuffer.makeComputeCommandEncoder();
        if (encoder == nullptr)
            return false;
        encoder->setComputePipelineState(context.compositingPipeline);
        encoder->setTexture(&source, 0);
        encoder->setTexture(&destination, 1);
        encoder->setTexture(mask, 2);
        encoder->setBytes(&record, sizeof record, 0);
        encoder->dispatchThreadgroups(threadgroupsOver(destination), {16, 16});
        encoder->endEncoding();
        return true;
    }

    // A layer whose pixels or mask do not fit the destination (or are missing) is left out;
    // the kernel would refuse it, and the rest of the tree must still composite.
    bool encodeLayer(const Layer& layer, const LayerPixels& pixels, gpu::Texture& destination) {
        gpu::Texture* texture = pixels.texture;
        if (texture == nullptr || texture->pixelFormat() != layerPixelFormat(colorMode))
            return true;
        // The size counts as well as the offset: an 800 by 100 band at the top of an 800 by 600
        // layer has offset 0 but still reads only part of it.
        const bool cropped = pixels.x != 0 || pixels.y != 0 || !sameSize(*texture, destination);
        // The destination-sized window at (x, y) must lie inside the layer. With 600 layer rows
        // and a 100-row destination, y may be at most 500; at 501 the layer is left out.
        if (pixels.x < 0 || pixels.y < 0 || pixels.x + destination.width() > texture->width() ||
            pixels.y + destination.height() > texture->height()) {
            return true;
        }
        gpu::Texture* mask = dummyMask;
        std::uint32_t maskFlag = 0;
        if (pixels.mask != nullptr) {
            mask = pixels.mask;
            // The record has one source offset and none for the mask, so the mask is held to the
            // size of the layer's texture, not of the destination.
            if (!sameSize(*mask, *texture) || mask->pixelFormat() != gpu::PixelFormat::R16Float)
                return true;
            maskFlag = 1;
        }
        gpu::CompositeRecord record{
            static_cast<std::uint32_t>(rawValue(layer.blendMode())), layer.opacity(), 1,
            static_cast<std::uint32_t>(rawValue(colorMode)),         maskFlag,        0};
        if (cropped) {
            record.cropped = 1;
            record.sourceX = static_cast<std::int32_t>(pixels.x);
            record.sourceY = static_cast<std::int32_t>(pixels.y);
        }
        return encodeBlend(*texture, destination, mask, record);
    }

    // The group's temporary (RGBA in the document's depth) into what lies beneath it.
    bool encodeGroup(const LayerFolder& folder, gpu::Texture& temporary,
                     gpu::Texture& destination) {
        // Folder opacity and blend mode act here once, on the gathered picture, so overlapping
        // children of a half-opaque folder fade together instead of showing through each other.
        const gpu::CompositeRecord record{
            static_cast<std::uint32_t>(rawValue(folder.blendMode())),
            folder.opacity(),
            1,
            static_cast<std::uint32_t>(rawValue(rgbModeOfSameDepth(colorMode))),
            0,
            0};
        return encodeBlend(temporary, destination, dummyMask, record);
    }
};

LayerTreeCompositor::LayerTreeCompositor(const gpu::GpuContext& context) : context_(context) {}

// The returned source accepts only textures of exactly width by height and passes top on as the
// vertical offset: with top 200, a 100-row band shows layer rows 200 to 299. An empty result
// leaves the layer out. The pointers handed out are not owned, so the layers must keep their
// textures until the composite is done.
LayerTreeCompositor::LayerPixelSource LayerTreeCompositor::fullResolutionRows(std::int64_t width,
                                                                              std::int64_t height,
                                                                              std::int64_t top) {
    return [width, height, top](const Layer& layer) {
        const auto fits = [&](const gpu::Texture* texture) {
            return texture != nullptr && texture->width() == width && texture->height() == height;
        };
        LayerPixels pixels{layer.texture().get(), nullptr, 0, top};
        if (!fits(pixels.texture))
            return std::optional<LayerPixels>();
        // A disabled mask is ignored, but an enabled one without a texture drops the layer, since
        // drawing it unmasked would show what the mask hides.
        if (const LayerMaskPtr& mask = layer.mask(); mask && mask->isEnabled()) {
            pixels.mask = mask->maskTexture()->texture().get();
            if (pixels.mask == nullptr)
                return std::optional<LayerPixels>();
        }
        return std::optional(pixels);
    };
}

LayerTreeCompositor::Outcome LayerTreeCompositor::composite(const Document& document) {
    gpu::Texture* target = document.compositedTexture().get();
    if (target == nullptr)
        return Outcome::noTarget;
    target->willChange();
    return compositeInto(document, *target,
                         fullResolutionRows(target->width(), target->height(), 0));
}

LayerTreeCompositor::Outcome LayerTreeCompositor::compositeRows(const Document& document,
                                                                gpu::Texture& band,
                                                                std::int64_t top) {
    // With 1000 canvas rows, a 300-row band fits at top 700 but not at 701. Without this check
    // encodeLayer would leave out every layer of a band that runs past the last row, and the empty
    // result would still count as composited.
    if (band.width() != document.canvasWidth() || top < 0 ||
        top + band.height() > document.canvasHeight()) {
        return Outcome::failed;
    }
    return compositeInto(document, band,
                         fullResolutionRows(document.canvasWidth(), document.canvasHeight(), top));
}

LayerTreeCompositor::Outcome LayerTreeCompositor::compositeInto(const Document& document,
                                                                gpu::Texture& targetTexture,
                                                                const LayerPixelSource& source) {
    gpu::Texture* target = &targetTexture;
    // Starts again at the first pooled texture. The previous composite no longer uses them,
    // because it either waited for its command buffer or never committed it.
    texturePoolIndex_ = 0;
    const gpu::CommandBufferPtr commandBuffer = context_.commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return Outcome::failed;
    Pass pass{*commandBuffer, context_, document.colorMode(), dummyMaskTexture()};
    if (!pass.encodeClear(*target))
        return Outcome::failed;

    // One level per node list being walked: the root list into the target, and each folder's
    // children into the destination they blend into. Iterative, so that deep nesting cannot
    // exhaust the stack.
    struct Level {
        const std::vector<LayerNode>* nodes;
        std::size_t next;
        gpu::Texture* destination;
        const LayerFolder* group;        // set for a group: destination is its temporary
        gpu::Texture* groupDestination;  // what the group blends into
    };
    std::vector<Level> levels{{&document.rootNodes(), 0, target, nullptr, nullptr}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.nodes->size()) {
            // Copied because pop_back destroys the element that level refers to.
            const Level finished = level;
            levels.pop_back();
            // The group is blended only now, when all its children are in its temporary; the
            // groups nested in it have been blended into it by the same step.
            if (finished.group != nullptr &&
                !pass.encodeGroup(*finished.group, *finished.destination,
                                  *finished.groupDestination)) {
                return Outcome::failed;
            }
            continue;
        }
        // Advancing first makes the walk resume after this node once a pushed folder is done.
        // Whatever is needed from level is read before a push_back below, which may move the
        // vector's elements and leave the reference dangling.
        const LayerNode& node = (*level.nodes)[level.next++];
        gpu::Texture* destination = level.destination;
        if (const auto& layer = node.layer()) {
            if (!layer->isVisible())
                continue;
            // No pixels means only that this layer is skipped; a false from encodeLayer ends the
            // composite.
            const std::optional<LayerPixels> pixels = source(*layer);
            if (pixels && !pass.encodeLayer(*layer, *pixels, *destination))
                return Outcome::failed;
            continue;
        }
        const auto& folder = node.folder();
        // Skips a hidden folder with its whole subtree, and an empty one before it costs a
        // temporary.
        if (!folder || !folder->isVisible() || folder->children().empty())
            continue;
        if (passesThrough(*folder)) {
            // The children blend straight into the parent's destination, so their blend modes act
            // on what lies beneath the folder. The null group tells the end of the list that there
            // is nothing to blend.
            levels.push_back({&folder->children(), 0, destination, nullptr, nullptr});
            continue;
        }
        // Made in the destination's size, so that the offsets from source fit layers inside the
        // group just as they do outside it.
        gpu::Texture* temporary =
            pooledTexture(destination->width(), destination->height(), document.colorMode());
        if (temporary == nullptr) {
            // "Failed to create temporary texture": the picture would be wrong without the
            // group, so the target keeps the last good one and the caller tries again later.
            // Velvik keeps no log; the frame simply does not composite.
            return Outcome::failed;
        }
        // A reused texture still holds the picture of an earlier composite.
        if (!pass.encodeClear(*temporary))
            return Outcome::failed;
        levels.push_back({&folder->children(), 0, temporary, folder.get(), destination});
    }

    commandBuffer->commit();
    // Blocks the calling thread until the GPU is done, so that the outcome reflects the finished
    // work and the next composite may reuse the pool.
    commandBuffer->waitUntilCompleted();
    return commandBuffer->status() == gpu::CommandBufferStatus::Completed ? Outcome::composited
                                                                          : Outcome::failed;
}

// Each call within a composite takes the next slot, so no two of its groups share a texture: three
// groups use slots 0 to 2, and the next composite finds those textures there. The pool keeps
// ownership; null means the device refused.
gpu::Texture* LayerTreeCompositor::pooledTexture(std::int64_t width, std::int64_t height,
                                                 ColorMode mode) {
    const gpu::PixelFormat format = displayPixelFormat(mode);
    const std::size_t slot = texturePoolIndex_++;
    if (slot < texturePool_.size()) {
        gpu::TexturePtr& texture = texturePool_[slot];
        if (texture && texture->width() == width && texture->height() == height &&
            texture->pixelFormat() == format) {
            return texture.get();
        }
        // Released before the new one is made, so that both never need memory at once.
        texture.reset();
    } else {
        texturePool_.emplace_back();
    }
    // A refused texture leaves the slot empty, and the null check above lets a later composite try
    // that slot again.
    texturePool_[slot] =
        context_.device->makeTexture({format, width, height, gpu::StorageMode::Private,
                                      gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    return texturePool_[slot].get();
}

// Made at first need and kept only if its single texel was written, so after a failure the next
// composite tries again.
gpu::Texture* LayerTreeCompositor::dummyMaskTexture() {
    if (!dummyMaskTexture_) {
        gpu::TexturePtr texture =
            context_.device->makeTexture({gpu::PixelFormat::R16Float, 1, 1,
                                          gpu::StorageMode::Shared, gpu::TextureUsageShaderRead});
        if (texture && texture->replaceRegion({{0, 0}, {1, 1}}, &kHalfOne, sizeof kHalfOne))
            dummyMaskTexture_ = std::move(texture);
    }
    return dummyMaskTexture_.get();
}

}  // namespace velvik
