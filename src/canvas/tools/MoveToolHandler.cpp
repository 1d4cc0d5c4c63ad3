/*
 * Moves, scales or rotates the content of the selected layer, or its mask, by dragging its content
 * rectangle or the handles around it. The press records the rectangle and the pointer; each drag
 * event derives a move, angle or target rectangle from those and gives the view a preview
 * transform, leaving the pixels alone. The release commits the same numbers to the layer's texture
 * in one step and finds the new content rectangle. contentRect_ is what is shown and hit-tested
 * now, while originalRect_ stays fixed through a gesture as the base of each calculation.
 */
#include "canvas/tools/MoveToolHandler.h"

#include <algorithm>
#include <cmath>

#include "canvas/MoveToolOverlayLayer.h"
#include "commands/LayerTextureSwap.h"
#include "commands/PixelOperations.h"
#include "engine/Document.h"
#include "engine/Layer.h"

namespace velvik {
namespace {

// The points run row by row from the top left to the bottom right, leaving out the centre. hitTest
// passes them on without names, so their order tells the handles apart and must not change. For a
// rectangle at (10, 20) of 100 x 50, the second point is (60, 20).
std::array<QPointF, 8> handlePoints(const gpu::PixelRect& r) {
    const double x = static_cast<double>(r.x), y = static_cast<double>(r.y);
    const double w = static_cast<double>(r.width), h = static_cast<double>(r.height);
    return {QPointF(x, y),
            QPointF(x + w / 2, y),
            QPointF(x + w, y),
            QPointF(x, y + h / 2),
            QPointF(x + w, y + h / 2),
            QPointF(x, y + h),
            QPointF(x + w / 2, y + h),
            QPointF(x + w, y + h)};
}

QPointF centreOf(const gpu::PixelRect& r) {
    return {static_cast<double>(r.x) + static_cast<double>(r.width) / 2,
            static_cast<double>(r.y) + static_cast<double>(r.height) / 2};
}

// Halves go away from zero, so equal drags in opposite directions move equally far: 2.5 gives 3
// and -2.5 gives -3.
std::int64_t roundAway(double v) {
    return static_cast<std::int64_t>(std::llround(v));
}

QString actionName(TransformHandle handle) {
    if (handle == TransformHandle::inside)
        return QStringLiteral("Move");
    if (handle == TransformHandle::rotate)
        return QStringLiteral("Rotate");
    return QStringLiteral("Scale");
}

}  // namespace

MoveToolHandler::MoveToolHandler(const gpu::GpuContext& context)
    : CanvasToolHandler({Tool::move}),
      context_(context),
      overlay_(std::make_shared<MoveToolOverlayLayer>(context)) {}

MoveToolHandler::~MoveToolHandler() = default;

std::shared_ptr<CanvasViewLayer> MoveToolHandler::overlayLayer() const {
    return overlay_;
}

// Everything is cleared first, so an early return leaves no stale rectangle or layer behind. A
// layer without content still sets layerID_ but leaves contentRect_ empty, which hides the
// rectangle and stops a press from starting a gesture.
void MoveToolHandler::computeContentRect(const Document& document) {
    contentRect_.reset();
    layerID_.reset();
    editingMask_ = false;
    const std::shared_ptr<Layer> layer = selectedEditableLayer(document);
    if (!layer)
        return;
    editingMask_ = editsMask(*layer);
    layerID_ = layer->id();
    const std::optional<gpu::PixelRect> bounds =
        contentBounds_.bounds(context_, layer->activeTexture(), document.colorMode(), editingMask_);
    if (bounds && bounds->width > 0 && bounds->height > 0)
        contentRect_ = bounds;
}

void MoveToolHandler::showContentRect() {
    if (!contentRect_) {
        overlay_->setMoveToolRect(std::nullopt);
        return;
    }
    overlay_->setMoveToolRect(MoveToolOverlayLayer::Rect{
        static_cast<float>(contentRect_->x), static_cast<float>(contentRect_->y),
        static_cast<float>(contentRect_->width), static_cast<float>(contentRect_->height)});
}

void MoveToolHandler::activate(const ToolContext& context) {
    if (context.document)
        computeContentRect(*context.document);
    else {
        contentRect_.reset();
        layerID_.reset();
        editingMask_ = false;
    }
    showContentRect();
    if (context.view)
        context.view->setNeedsDisplay();
}

// Resets the preview and the drag's numbers but keeps contentRect_, layerID_ and editingMask_,
// which mouseUp still uses afterwards. Whatever needs the move or the angle must read it before
// this call.
void MoveToolHandler::endGesture(const ToolContext& context) {
    if (gestureRunning_ && context.view)
        context.view->setLayerPreview(std::nullopt);
    gestureRunning_ = false;
    lastPixelDelta_ = {0, 0};
    rotation_ = 0;
    dragStartAngle_ = 0;
    changedPixels_ = false;
    overlay_->setMoveToolRotation(0);
}

// A gesture under way is dropped, not committed; the layer needs no restoring because a drag only
// changes the preview. The thumbnail manager's continuous editing, begun at the press, has to be
// ended before endGesture clears gestureRunning_.
void MoveToolHandler::deactivate(const ToolContext& context) {
    if (gestureRunning_ && context.document)
        context.document->thumbnailManager().endContinuousEditing(*context.document);
    endGesture(context);
    contentRect_.reset();
    layerID_.reset();
    editingMask_ = false;
    showContentRect();
    if (context.view)
        context.view->setNeedsDisplay();
}

void MoveToolHandler::documentWillChange(const ToolContext& context) {
    deactivate(context);
}

QCursor MoveToolHandler::cursor(Tool, Qt::KeyboardModifiers, const ToolContext&) {
    return QCursor(Qt::ArrowCursor);
}

std::optional<TransformHandle> MoveToolHandler::hitTest(QPointF viewPoint,
                                                        const CanvasToolView& view) const {
    if (!contentRect_)
        return std::nullopt;
    // Handles and the rotation ring are tried first, in view coordinates, so they win over the
    // inside of the rectangle where the two overlap.
    if (auto hit = hitHandleOrRing(view, handlePoints(*contentRect_), viewPoint))
        return hit;
    const std::optional<QPointF> point = view.viewToDocument(viewPoint);
    if (!point)
        return std::nullopt;
    // The right and bottom edges are excluded: a rectangle at x 10 with width 5 takes 10 up to but
    // not including 15.
    const gpu::PixelRect& r = *contentRect_;
    const bool inside =
        point->x() >= static_cast<double>(r.x) && point->x() < static_cast<double>(r.x + r.width) &&
        point->y() >= static_cast<double>(r.y) && point->y() < static_cast<double>(r.y + r.height);
    return inside ? std::optional(TransformHandle::inside) : std::nullopt;
}

void MoveToolHandler::mouseMoved(const ToolMouseEvent& event, const ToolContext& context) {
    if (!contentRect_ || !context.view)
        return;
    const std::optional<TransformHandle> hit = hitTest(event.point, *context.view);
    context.view->showCursor(hoverCursor(hit));
}

void MoveToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    if (!context.document || !context.view)
        return;
    Document& document = *context.document;
    const std::shared_ptr<Layer> layer = selectedEditableLayer(document);
    if (!layer || layer->isLocked())
        return;
    // Another tool may have changed the pixels since the rectangle was computed; asking
    // again costs nothing when nothing did.
    const std::optional<gpu::PixelRect> shown = contentRect_;
    // This also refreshes layerID_ and editingMask_, so the gesture acts on the layer and the mask
    // choice current at the press.
    computeContentRect(document);
    if (contentRect_ != shown) {
        showContentRect();
        context.view->setNeedsDisplay();
    }
    if (!contentRect_)
        return;
    const std::optional<TransformHandle> hit = hitTest(event.point, *context.view);
    if (!hit)
        return;
    const std::optional<QPointF> point = context.view->viewToDocument(event.point);
    if (!point)
        return;

    // Nothing is copied: the layer stays as it is until the release.
    gestureRunning_ = true;
    // Each drag event starts again from this rectangle and not from the previous event's result,
    // so rounding does not build up over a long drag.
    originalRect_ = *contentRect_;
    dragStart_ = *point;
    dragHandle_ = *hit;
    lastPixelDelta_ = {0, 0};
    rotation_ = 0;
    changedPixels_ = false;
    const QPointF centre = centreOf(originalRect_);
    // The pointer's angle around the centre at the press is subtracted during the drag, so
    // grabbing the ring at any place starts from a rotation of zero.
    dragStartAngle_ =
        dragHandle_ == TransformHandle::rotate
            ? static_cast<float>(std::atan2(point->y() - centre.y(), point->x() - centre.x()))
            : 0.0f;
    document.thumbnailManager().beginContinuousEditing();
    context.view->setLayerPreview(LayerPreview{*layerID_, editingMask_, QTransform()});
    if (const gpu::TexturePtr target = editTarget(document, *layerID_, editingMask_))
        prepareReplacementLayerTexture(document, *target, editingMask_, context_);
}

void MoveToolHandler::mouseDragged(const ToolMouseEvent& event, const ToolContext& context) {
    if (!gestureRunning_ || !context.document || !context.view || !layerID_)
        return;
    const std::optional<QPointF> point = context.view->viewToDocument(event.point);
    if (!point)
        return;
    const bool shift = context.view->currentModifiers().testFlag(Qt::ShiftModifier);

    if (dragHandle_ == TransformHandle::inside) {
        // A move goes by whole pixels: from x 10.2 to 12.9 the difference of 2.7 becomes 3.
        // Pointer movement that leaves the rounded delta as it was returns early, without a new
        // preview.
        const std::array<std::int32_t, 2> delta{
            static_cast<std::int32_t>(roundAway(point->x() - dragStart_.x())),
            static_cast<std::int32_t>(roundAway(point->y() - dragStart_.y()))};
        if (delta == lastPixelDelta_)
            return;
        lastPixelDelta_ = delta;
        contentRect_ = gpu::PixelRect{originalRect_.x + delta[0], originalRect_.y + delta[1],
                                      originalRect_.width, originalRect_.height};
        // Back at the start the target equals the copy again.
        changedPixels_ = delta != std::array<std::int32_t, 2>{0, 0};
    } else if (dragHandle_ == TransformHandle::rotate) {
        dragRotate(*point, shift);
    } else {
        // dragScale and previewTransform divide by these sides.
        if (originalRect_.width < 1 || originalRect_.height < 1)
            return;
        dragScale(*point, shift);
    }
    showContentRect();
    context.view->setLayerPreview(LayerPreview{*layerID_, editingMask_, previewTransform()});
}

// Gives the view the same change that drawChange makes at the release, so the two must be kept in
// step or the result would differ from the preview. QTransform products apply the left factor
// first: each one moves the reference point to the origin, rotates or scales, then moves it to its
// destination. Scaling from (10, 20, 100, 50) to (10, 20, 200, 100) takes x 60 to (60 - 10) * 2 +
// 10 = 110.
QTransform MoveToolHandler::previewTransform() const {
    if (!changedPixels_)
        return {};
    if (dragHandle_ == TransformHandle::inside)
        return QTransform::fromTranslate(lastPixelDelta_[0], lastPixelDelta_[1]);
    if (dragHandle_ == TransformHandle::rotate) {
        // The rotate kernel reads source = centre + R(-angle) (p - centre).
        const QPointF centre = centreOf(originalRect_);
        QTransform rotation;
        rotation.rotateRadians(static_cast<double>(rotation_));
        return QTransform::fromTranslate(-centre.x(), -centre.y()) * rotation *
               QTransform::fromTranslate(centre.x(), centre.y());
    }
    // The scale kernel maps the from rectangle onto the to rectangle.
    return QTransform::fromTranslate(-static_cast<double>(scaleFrom_[0]),
                                     -static_cast<double>(scaleFrom_[1])) *
           QTransform::fromScale(static_cast<double>(scaleTo_[2]) / scaleFrom_[2],
                                 static_cast<double>(scaleTo_[3]) / scaleFrom_[3]) *
           QTransform::fromTranslate(static_cast<double>(scaleTo_[0]),
                                     static_cast<double>(scaleTo_[1]));
}

// Reads the numbers left by the last drag event, so it has to run before endGesture resets the
// move and the angle.
bool MoveToolHandler::drawChange(gpu::Texture& target, gpu::Texture& copy, ColorMode mode) const {
    if (dragHandle_ == TransformHandle::inside)
        return drawTranslated(context_, target, copy, lastPixelDelta_[0], lastPixelDelta_[1], mode);
    if (dragHandle_ == TransformHandle::rotate)
        return drawRotated(context_, target, copy, centreOf(originalRect_), rotation_, mode);
    return drawScaled(context_, target, copy, scaleFrom_, scaleTo_, mode);
}

void MoveToolHandler::dragRotate(QPointF point, bool shift) {
    const QPointF centre = centreOf(originalRect_);
    // The two angles can lie on either side of the jump in atan2 at half a turn. From 170 to -170
    // degrees the difference is -340, which turns the pixels to the same place as 20.
    double angle = static_cast<double>(
        static_cast<float>(std::atan2(point.y() - centre.y(), point.x() - centre.x())) -
        dragStartAngle_);
    if (shift)
        angle = snappedAngle(angle);
    rotation_ = static_cast<float>(angle);
    overlay_->setMoveToolRotation(rotation_);
    // The rectangle itself stays unrotated, as the overlay gets the angle separately. Unlike a
    // move, a rotation counts as a change from its first drag event, even if the pointer comes
    // back to the starting angle.
    contentRect_ = originalRect_;
    changedPixels_ = true;
}

// Works out the target rectangle in fractional document pixels. A corner scales about the opposite
// corner and an edge handle moves its own edge; Shift frees the two sides from their common ratio.
// No side gets shorter than one pixel.
void MoveToolHandler::dragScale(QPointF q, bool shift) {
    const double ox = static_cast<double>(originalRect_.x);
    const double oy = static_cast<double>(originalRect_.y);
    const double ow = static_cast<double>(originalRect_.width);
    const double oh = static_cast<double>(originalRect_.height);
    const double right = ox + ow, bottom = oy + oh;
    double nx = ox, ny = oy, nw = ow, nh = oh;
    if (isCornerHandle(dragHandle_)) {
        const bool left =
            dragHandle_ == TransformHandle::topLeft || dragHandle_ == TransformHandle::bottomLeft;
        const bool top =
            dragHandle_ == TransformHandle::topLeft || dragHandle_ == TransformHandle::topRight;
        // The anchor is the corner opposite the dragged one. With 100 x 50 at the origin, the
        // bottom right corner dragged to (200, 75) gives ratios 2 and 1.5: with Shift the result
        // is 200 x 75, without it the smaller ratio gives 150 x 75.
        const double ax = left ? right : ox;
        const double ay = top ? bottom : oy;
        const double sx = std::abs(q.x() - ax) / ow;
        const double sy = std::abs(q.y() - ay) / oh;
        if (shift) {
            nw = std::max(std::max(sx, 1 / ow) * ow, 1.0);
            nh = std::max(std::max(sy, 1 / oh) * oh, 1.0);
        } else {
            // The lower limit keeps the width at one pixel or more. The height has its own limit,
            // so at the smallest size the proportions can give way: 100 x 50 at ratio 0.01 becomes
            // 1 x 1, not 1 x 0.5.
            const double m = std::max(std::min(sx, sy), 1 / ow);
            nw = std::max(m * ow, 1.0);
            nh = std::max(m * oh, 1.0);
        }
        // The rectangle goes to the pointer's side of the anchor; the pixels are not mirrored.
        nx = q.x() > ax ? ax : ax - nw;
        ny = q.y() > ay ? ay : ay - nh;
    } else {
        const bool horizontal = dragHandle_ == TransformHandle::middleLeft ||
                                dragHandle_ == TransformHandle::middleRight;
        if (dragHandle_ == TransformHandle::middleLeft) {
            // The pointer is held one pixel short of the opposite edge, so an edge handle does not
            // flip to the other side as a corner does. With edges at 0 and 100, a pointer at 30
            // gives width 70 at x 30, and one at 150 gives width 1 at x 99.
            nw = std::max(right - std::min(q.x(), right - 1), 1.0);
            nx = right - nw;
        } else if (dragHandle_ == TransformHandle::middleRight) {
            nw = std::max(q.x() - ox, 1.0);
        } else if (dragHandle_ == TransformHandle::topCenter) {
            nh = std::max(bottom - std::min(q.y(), bottom - 1), 1.0);
            ny = bottom - nh;
        } else {
            nh = std::max(q.y() - oy, 1.0);
        }
        // Without Shift the other side follows in proportion and grows evenly around its middle.
        // Widening 100 x 50 at y 0 to 200 makes the height 100 and y -25.
        if (!shift && horizontal) {
            nh = std::max(nw / ow * oh, 1.0);
            ny = oy + (oh - nh) / 2;
        } else if (!shift) {
            nw = std::max(nh / oh * ow, 1.0);
            nx = ox + (ow - nw) / 2;
        }
    }
    // The unrounded rectangles drive both the preview and the final drawing. Only contentRect_
    // below is rounded to whole pixels.
    scaleFrom_ = {static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(ow),
                  static_cast<float>(oh)};
    scaleTo_ = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nw),
                static_cast<float>(nh)};
    contentRect_ =
        gpu::PixelRect{roundAway(nx), roundAway(ny), std::max<std::int64_t>(roundAway(nw), 1),
                       std::max<std::int64_t>(roundAway(nh), 1)};
    changedPixels_ = true;
}

// The drawing callback reads the gesture's fields, so the commit belongs before endGesture. The
// result is false when there is no layer or the change could not be committed.
bool MoveToolHandler::commit(Document& document, const std::shared_ptr<Document>& owner) {
    if (!layerID_)
        return false;
    const ColorMode mode = document.colorMode();
    return commitLayerChange(
        document, owner, *layerID_, editingMask_, actionName(dragHandle_),
        [&](gpu::Texture& destination, gpu::Texture& source) {
            return drawChange(destination, source, mode);
        },
        context_);
}

void MoveToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    if (!context.document || !gestureRunning_)
        return;
    Document& document = *context.document;
    document.thumbnailManager().endContinuousEditing(document);
    // Whether the rectangle at the press is still that of the pixels the commit draws from.
    const bool pressRectCurrent =
        layerID_ && contentBounds_.holds(editTarget(document, *layerID_, editingMask_),
                                         editingMask_, originalRect_);
    // Stays false for a click, for a move brought back to its start and for a failed commit; the
    // document is then not marked dirty.
    const bool changed = changedPixels_ && commit(document, context.document);
    // A translation copies the pixels whole and clears the rest, so the rectangle moved by
    // it is the new content rectangle exactly when it stays on the canvas.
    std::optional<gpu::PixelRect> moved;
    // Worked out here because endGesture resets lastPixelDelta_. Scaling and rotating resample the
    // pixels, so their new bounds are left to be measured.
    if (changed && pressRectCurrent && dragHandle_ == TransformHandle::inside) {
        moved = gpu::PixelRect{originalRect_.x + lastPixelDelta_[0],
                               originalRect_.y + lastPixelDelta_[1], originalRect_.width,
                               originalRect_.height};
    }
    endGesture(context);
    document.setNeedsCompositing(true);
    if (layerID_) {
        // Looked up after the commit, so the bounds belong to the texture the layer has now.
        if (const gpu::TexturePtr target = editTarget(document, *layerID_, editingMask_)) {
            // Content pushed over an edge is cut off, so its moved rectangle would be too large.
            // On a canvas 800 wide, content 100 wide still fits at x 700 but not at 701, where the
            // bounds have to be measured.
            if (moved && moved->x >= 0 && moved->y >= 0 &&
                moved->x + moved->width <= target->width() &&
                moved->y + moved->height <= target->height()) {
                contentBounds_.remember(target, editingMask_, moved);
            }
            const std::optional<gpu::PixelRect> bounds =
                contentBounds_.bounds(context_, target, document.colorMode(), editingMask_);
            contentRect_ =
                bounds && bounds->width > 0 && bounds->height > 0 ? bounds : std::nullopt;
        }
    }
    showContentRect();
    if (context.view)
        context.view->setNeedsDisplay();
    if (!changed)
        return;
    // Marked after the current event, as a follow-up that holds the document weakly.
    std::weak_ptr<Document> weakDocument = context.document;
    // Captures copies and not the handler, so it does not depend on the handler or its fields when
    // it runs later. If the document has gone by then, it does nothing.
    auto finish = [weakDocument, layerID = layerID_] {
        const std::shared_ptr<Document> document = weakDocument.lock();
        if (!document)
            return;
        if (layerID)
            document->thumbnailManager().markLayerDirty(*layerID, *document);
        document->setIsDirty(true);
    };
    if (context.view)
        context.view->runOnNextMainLoopTurn(std::move(finish));
    else
        finish();
}

}  // namespace velvik
