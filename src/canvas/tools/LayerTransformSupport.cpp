/*
 * Supplies the steps of a layer transform: finding the texture to edit, hit-testing the frame's
 * handles, redrawing a texture from a source in a compute pass, and recording the result for undo.
 * The draw functions pack their parameters into a record and dispatch a pipeline;
 * commitLayerChange takes the drawing as a callback and runs it either into a replacement texture
 * or in place from a copy. It creates the undo record only once the drawing and the
 * before-snapshot exist. ContentBoundsCache holds a single search result, valid for one texture at
 * one revision.
 */
#include "canvas/tools/LayerTransformSupport.h"

#include <cmath>

#include "canvas/tools/CanvasToolView.h"
#include "canvas/tools/ToolCursors.h"
#include "commands/LayerTextureSwap.h"
#include "commands/PixelOperations.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "gpu/KernelRecords.h"

namespace velvik {

bool isCornerHandle(TransformHandle handle) {
    return handle == TransformHandle::topLeft || handle == TransformHandle::topRight ||
           handle == TransformHandle::bottomLeft || handle == TransformHandle::bottomRight;
}

std::shared_ptr<Layer> selectedEditableLayer(const Document& document) {
    const std::optional<LayerNode> node = document.selectedLayer();
    if (!node || node->isFolder() || !node->layer() || !node->layer()->activeTexture())
        return nullptr;
    return node->layer();
}

bool editsMask(const Layer& layer) {
    // The selected flag alone is not enough: without a mask, edits go to the layer's pixels.
    return layer.isMaskSelected() && layer.mask() != nullptr;
}

gpu::TexturePtr editTarget(const Document& document, const QUuid& layerID, bool mask) {
    const std::optional<LayerNode> node = Document::findNode(layerID, document.rootNodes());
    if (!node || node->isFolder() || !node->layer())
        return nullptr;
    const Layer& layer = *node->layer();
    if (!mask)
        return layer.texture();
    return layer.mask() ? layer.mask()->maskTexture()->texture() : nullptr;
}

gpu::TexturePtr copyTexture(const gpu::GpuContext& context, gpu::Texture& source) {
    gpu::TexturePtr copy =
        context.device->makeTexture({source.pixelFormat(), source.width(), source.height()});
    // A texture whose copy failed is dropped here, so callers never draw from pixels that were not
    // filled.
    if (!copy || !context.copyTexture(source, *copy))
        return nullptr;
    return copy;
}

bool drawTranslated(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                    std::int32_t dx, std::int32_t dy, ColorMode mode) {
    const gpu::OffsetRecord offset{dx, dy};
    const gpu::ColorModeRecord colorMode{static_cast<std::uint32_t>(mode)};
    return context.dispatch(context.translateLayerPixelsPipeline, target,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                // This pipeline takes the target at slot 0 and the copy at slot 1,
                                // the reverse of the other three passes; the order cannot be
                                // carried over between them.
                                encoder.setTexture(&target, 0);
                                encoder.setTexture(&copy, 1);
                                encoder.setBytes(&offset, sizeof offset, 0);
                                encoder.setBytes(&colorMode, sizeof colorMode, 1);
                            });
}

bool drawScaled(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                const std::array<float, 4>& from, const std::array<float, 4>& to, ColorMode mode) {
    gpu::ScaleRecord record;
    // Both arrays are x, y, width, height. From {0, 0, 100, 50} to {10, 10, 200, 100} asks for
    // that region at twice its size, with its corner at (10, 10).
    record.sourceX = from[0];
    record.sourceY = from[1];
    record.sourceWidth = from[2];
    record.sourceHeight = from[3];
    record.destinationX = to[0];
    record.destinationY = to[1];
    record.destinationWidth = to[2];
    record.destinationHeight = to[3];
    record.colorMode = static_cast<std::uint32_t>(mode);
    return context.dispatch(context.scaleLayerRegionPipeline, target,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&copy, 0);
                                encoder.setTexture(&target, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

bool drawRotated(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                 QPointF centre, float angle, ColorMode mode) {
    gpu::RotateRecord record;
    record.centerX = static_cast<float>(centre.x());
    record.centerY = static_cast<float>(centre.y());
    record.angle = angle;
    record.colorMode = static_cast<std::uint32_t>(mode);
    return context.dispatch(context.rotateLayerPixelsPipeline, target,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&copy, 0);
                                encoder.setTexture(&target, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

bool drawTransformed(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                     const QTransform& transform, ColorMode mode) {
    // The pass gets the inverse because each target pixel has to find its place in the copy. For a
    // move by 10 to the right the inverse has dx = -10, so the target's x = 30 reads the copy's x
    // = 20. A transform that flattens an axis, such as a scale of 0, has no inverse and is refused
    // before anything is drawn.
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (!invertible)
        return false;
    gpu::AffineRecord record;
    // QTransform maps x to m11 * x + m21 * y + dx and y to m12 * x + m22 * y + dy, so a and c
    // serve x, b and d serve y. The projective terms are not passed on: the transform has to be
    // affine.
    record.a = static_cast<float>(inverse.m11());
    record.b = static_cast<float>(inverse.m12());
    record.c = static_cast<float>(inverse.m21());
    record.d = static_cast<float>(inverse.m22());
    record.tx = static_cast<float>(inverse.dx());
    record.ty = static_cast<float>(inverse.dy());
    record.colorMode = static_cast<std::uint32_t>(mode);
    return context.dispatch(context.affineTransformLayerPixelsPipeline, target,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&copy, 0);
                                encoder.setTexture(&target, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

std::optional<TransformHandle> hitHandleOrRing(const CanvasToolView& view,
                                               const std::array<QPointF, 8>& handlePoints,
                                               QPointF viewPoint) {
    std::array<std::optional<double>, 8> distances;
    for (std::size_t i = 0; i < handlePoints.size(); ++i) {
        if (const std::optional<QPointF> point = view.documentToView(handlePoints[i]))
            distances[i] = std::hypot(point->x() - viewPoint.x(), point->y() - viewPoint.y());
    }
    // All handles are tested before any ring, because on a small frame one handle's ring can cover
    // another handle. With the pointer 8 from topLeft and 4 from topCenter, a single loop would
    // answer rotate; this one answers topCenter. Where handles overlap, the lowest index wins, not
    // the nearest. The cast relies on handlePoints following the enum's order.
    for (std::size_t i = 0; i < distances.size(); ++i) {
        if (distances[i] && *distances[i] <= kHandleHitRadius)
            return static_cast<TransformHandle>(i);
    }
    for (const std::optional<double>& distance : distances) {
        if (distance && *distance > kHandleHitRadius && *distance <= kRotateRingRadius)
            return TransformHandle::rotate;
    }
    // The frame's body is not tested here, so a pointer inside the frame but away from its handles
    // also gives none; TransformHandle::inside has to come from the caller.
    return std::nullopt;
}

QCursor hoverCursor(std::optional<TransformHandle> hit) {
    // An empty hit compares unequal to both values and falls through to the arrow.
    if (hit == TransformHandle::inside)
        return ToolCursors::move();
    if (hit == TransformHandle::rotate)
        return ToolCursors::rotate();
    return QCursor(Qt::ArrowCursor);
}

bool commitLayerChange(Document& document, const std::shared_ptr<Document>& owner,
                       const QUuid& layerID, bool mask, const QString& name,
                       const std::function<bool(gpu::Texture&, gpu::Texture&)>& draw,
                       const gpu::GpuContext& context) {
    const std::optional<LayerNode> node = Document::findNode(layerID, document.rootNodes());
    gpu::TexturePtr target = editTarget(document, layerID, mask);
    if (!node || !node->layer() || !target)
        return false;
    const std::shared_ptr<Layer>& layer = node->layer();
    if (gpu::TexturePtr replacement = replacementLayerTexture(document, *target, mask, context)) {
        // The old texture is only read here, so a failed draw leaves the layer untouched and the
        // replacement is simply released.
        if (!draw(*replacement, *target))
            return false;
        // target is passed without a move because swapInLayerTexture still needs it below.
        TextureSnapshotPtr before = TextureSnapshot::adopt(target);
        if (!before)
            return false;
        std::unique_ptr<MoveLayerOperation> record =
            MoveLayerOperation::createWithSnapshot(owner, *layer, mask, before, context);
        record->setActionName(name);
        swapInLayerTexture(document, *layer, std::move(target), std::move(replacement), before,
                           std::move(record), context);
        return true;
    }
    // Drawing in place would read pixels the pass has already overwritten, so the source has to be
    // a separate copy. That copy still holds the old pixels and can then serve as the
    // before-snapshot.
    gpu::TexturePtr copy = copyTexture(context, *target);
    if (!copy || !draw(*target, *copy))
        return false;
    TextureSnapshotPtr before = TextureSnapshot::adopt(std::move(copy));
    if (!before)
        return false;
    // Has to precede the creation of the record, which moves before away.
    before->startCompression(context);
    std::unique_ptr<MoveLayerOperation> record =
        MoveLayerOperation::createWithSnapshot(owner, *layer, mask, std::move(before), context);
    record->setActionName(name);
    // The record is pushed directly here; in the branch above it is handed to swapInLayerTexture
    // instead.
    document.undoStack().push(std::move(record));
    return true;
}

std::optional<gpu::PixelRect> ContentBoundsCache::bounds(const gpu::GpuContext& context,
                                                         const gpu::TexturePtr& texture,
                                                         ColorMode mode, bool isLayerMask) {
    if (!texture)
        return std::nullopt;
    // The revision is read before the search, so that a change made meanwhile is not
    // taken as seen.
    const std::uint64_t revision = texture->revision();
    // The weak pointer keeps no texture alive. Once its texture is gone, lock gives null, which
    // cannot equal the non-null texture asked about, so a new texture at a reused address is not
    // mistaken for the old one.
    if (texture_.lock() == texture && revision_ == revision && isLayerMask_ == isLayerMask)
        return bounds_;
    const std::optional<gpu::PixelRect> found =
        context.layerContentBoundingRect(*texture, mode, isLayerMask);
    texture_ = texture;
    // Stores the revision read before the search. If that was 7 and the texture reached 8
    // meanwhile, the next call compares 8 with 7 and searches again.
    revision_ = revision;
    isLayerMask_ = isLayerMask;
    bounds_ = found;
    return found;
}

void ContentBoundsCache::remember(const gpu::TexturePtr& texture, bool isLayerMask,
                                  std::optional<gpu::PixelRect> bounds) {
    if (!texture) {
        clear();
        return;
    }
    texture_ = texture;
    // Takes the revision as it is at this moment, so the call has to come after the change that
    // bounds describes.
    revision_ = texture->revision();
    isLayerMask_ = isLayerMask;
    bounds_ = bounds;
}

bool ContentBoundsCache::holds(const gpu::TexturePtr& texture, bool isLayerMask,
                               std::optional<gpu::PixelRect> bounds) const {
    // clear resets only the texture pointer, so the remaining fields may be stale; the texture
    // test is what keeps them from matching.
    return texture && texture_.lock() == texture && revision_ == texture->revision() &&
           isLayerMask_ == isLayerMask && bounds_ == bounds;
}

double snappedAngle(double angle) {
    // For example, 0.4 divided by the step of about 0.2618 is about 1.53, which rounds to 2 and
    // gives about 0.5236, or 30 degrees.
    return std::round(angle / kRotationSnapStep) * kRotationSnapStep;
}

}  // namespace velvik
