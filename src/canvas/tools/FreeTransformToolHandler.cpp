/*
 * Runs one affine transform of a layer's content from activation to commit or cancel. activate()
 * fixes the frame contentRect_ and sets open_, which gates nearly every other step. Each drag
 * rebuilds currentDragTransform_ from its press point, and mouseUp() folds it into baseTransform_,
 * so several drags accumulate without the frame itself changing. The overlay, hit testing, preview
 * and final write all read totalTransform(), which keeps them in agreement. Commit and cancel both
 * end in reset(), and popping the temporary tool is a separate step that comes after it.
 */
#include "canvas/tools/FreeTransformToolHandler.h"

#include <QApplication>

#include <cmath>

#include "canvas/FreeTransformOverlayLayer.h"
#include "commands/LayerTextureSwap.h"
#include "commands/PixelOperations.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/ToolState.h"

namespace velvik {
namespace {

// Serves twice: as the shortest frame side, in document units, that may be divided by, and as the
// smallest magnitude of a scale factor.
constexpr double kSmallestSpan = 0.001;

QTransform translation(double dx, double dy) {
    return QTransform::fromTranslate(dx, dy);
}

// Keeps a scale factor away from zero, with its sign.
double limitedFactor(double factor) {
    // A zero factor would make the matrix singular, and the next scale drag has to invert it. The
    // sign survives so a mirrored drag stays mirrored: -0.0002 becomes -0.001, while exactly zero
    // becomes +0.001.
    if (std::abs(factor) >= kSmallestSpan)
        return factor;
    return factor < 0 ? -kSmallestSpan : kSmallestSpan;
}

// Takes any range of points, so the four corners and the eight handles share it.
std::vector<OverlayPoint> overlayPoints(const auto& points) {
    std::vector<OverlayPoint> result;
    for (const QPointF& p : points)
        result.push_back({static_cast<float>(p.x()), static_cast<float>(p.y())});
    return result;
}

}  // namespace

FreeTransformToolHandler::FreeTransformToolHandler(const gpu::GpuContext& context,
                                                   ToolState& toolState)
    : CanvasToolHandler({Tool::freeTransform}),
      context_(context),
      toolState_(toolState),
      overlay_(std::make_shared<FreeTransformOverlayLayer>(context)) {}

FreeTransformToolHandler::~FreeTransformToolHandler() = default;

std::shared_ptr<CanvasViewLayer> FreeTransformToolHandler::overlayLayer() const {
    return overlay_;
}

std::array<QPointF, 4> FreeTransformToolHandler::transformedCorners(const QTransform& t,
                                                                    const QRectF& r) {
    return {t.map(r.topLeft()), t.map(QPointF(r.right(), r.top())), t.map(r.bottomRight()),
            t.map(QPointF(r.left(), r.bottom()))};
}

// The points go row by row, left to right, with the centre left out. Callers index this array with
// the numeric value of a TransformHandle, so the order here and the enum's order must change
// together.
std::array<QPointF, 8> FreeTransformToolHandler::handlePoints(const QTransform& t,
                                                              const QRectF& r) {
    const double midX = r.center().x(), midY = r.center().y();
    return {t.map(QPointF(r.left(), r.top())),  t.map(QPointF(midX, r.top())),
            t.map(QPointF(r.right(), r.top())), t.map(QPointF(r.left(), midY)),
            t.map(QPointF(r.right(), midY)),    t.map(QPointF(r.left(), r.bottom())),
            t.map(QPointF(midX, r.bottom())),   t.map(QPointF(r.right(), r.bottom()))};
}

QPointF FreeTransformToolHandler::anchorPoint(TransformHandle handle, const QRectF& frame) {
    // The opposite handle is the one at the mirrored index of the handle list.
    const auto points = handlePoints(QTransform(), frame);
    // Valid for the eight scale handles only. Opposite indices add up to 7: top right is 2, so its
    // anchor is 5, bottom left.
    return points[7 - static_cast<std::size_t>(handle)];
}

bool FreeTransformToolHandler::quadContains(const std::array<QPointF, 4>& corners, QPointF q) {
    // Inside when the point is on the same side of every edge, either side: a frame mirrored
    // along one axis runs its corners the other way round.
    bool allNonNegative = true, allNonPositive = true;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPointF& a = corners[i];
        const QPointF& b = corners[(i + 1) % corners.size()];
        // The sign of the cross product tells on which side of edge a-b the point lies. Zero means
        // on the edge's line and satisfies both flags, which is why edges count as inside.
        const double cross = (q.y() - a.y()) * (b.x() - a.x()) - (q.x() - a.x()) * (b.y() - a.y());
        allNonNegative = allNonNegative && cross >= 0;
        allNonPositive = allNonPositive && cross <= 0;
    }
    return allNonNegative || allNonPositive;
}

void FreeTransformToolHandler::endTemporaryTool() {
    // The pop may run on a later main loop turn, when another tool may already be current; the
    // check keeps that tool from being popped instead.
    if (toolState_.currentTool() == Tool::freeTransform)
        toolState_.popTemporaryTool();
}

void FreeTransformToolHandler::activate(const ToolContext& context) {
    if (open_)
        return;
    const auto startFailed = [&] {
        // Nothing to transform: say so and give the user back the tool they came from.
        QApplication::beep();
        // With a view the pop waits for the next turn, so the current tool does not change while
        // activate() is still running.
        if (context.view)
            context.view->runOnNextMainLoopTurn([this] { endTemporaryTool(); });
        else
            endTemporaryTool();
    };
    if (!context.document)
        return startFailed();
    Document& document = *context.document;
    const std::shared_ptr<Layer> layer = selectedEditableLayer(document);
    if (!layer || layer->isLocked())
        return startFailed();
    const bool mask = editsMask(*layer);
    const std::optional<gpu::PixelRect> content =
        contentBounds_.bounds(context_, layer->activeTexture(), document.colorMode(), mask);
    if (!content || content->width <= 0 || content->height <= 0)
        return startFailed();

    // Nothing is copied: the layer stays as it is until the commit.
    open_ = true;
    // QRectF's right and bottom are left plus width and top plus height, without QRect's minus
    // one, so the frame runs along the outer edges of the content's pixels.
    contentRect_ =
        QRectF(static_cast<double>(content->x), static_cast<double>(content->y),
               static_cast<double>(content->width), static_cast<double>(content->height));
    layerID_ = layer->id();
    editingMask_ = mask;
    baseTransform_ = QTransform();
    currentDragTransform_ = QTransform();
    dragStart_.reset();
    dragged_ = false;
    // Paired with endContinuousEditing() in commitTransform() and cancelTransform().
    document.thumbnailManager().beginContinuousEditing();
    updateOverlay();
    showPreview(context);
    if (const gpu::TexturePtr target = editTarget(document, *layerID_, editingMask_))
        prepareReplacementLayerTexture(document, *target, editingMask_, context_);
}

void FreeTransformToolHandler::showPreview(const ToolContext& context) {
    if (context.view && layerID_)
        context.view->setLayerPreview(LayerPreview{*layerID_, editingMask_, totalTransform()});
}

void FreeTransformToolHandler::deactivate(const ToolContext& context) {
    // commitTransform() clears open_, so a deactivation that follows a confirm, a cancel or
    // finishOpenEdit() finds nothing open and does not commit a second time.
    if (open_)
        commitTransform(context);
}

void FreeTransformToolHandler::documentWillChange(const ToolContext& context) {
    if (open_)
        commitTransform(context);
}

QCursor FreeTransformToolHandler::cursor(Tool, Qt::KeyboardModifiers, const ToolContext&) {
    return QCursor(Qt::ArrowCursor);
}

void FreeTransformToolHandler::updateOverlay() {
    if (!open_) {
        overlay_->setCorners(std::nullopt);
        overlay_->setHandles(std::nullopt);
        return;
    }
    const QTransform t = totalTransform();
    overlay_->setCorners(overlayPoints(transformedCorners(t, contentRect_)));
    overlay_->setHandles(overlayPoints(handlePoints(t, contentRect_)));
}

std::optional<TransformHandle> FreeTransformToolHandler::hitTest(QPointF viewPoint,
                                                                 const CanvasToolView& view) const {
    if (!open_)
        return std::nullopt;
    const QTransform t = totalTransform();
    // Handles and ring are tried before the body, so a handle still wins where its grab area
    // overlaps the inside of the frame.
    if (auto hit = hitHandleOrRing(view, handlePoints(t, contentRect_), viewPoint))
        return hit;
    const std::optional<QPointF> point = view.viewToDocument(viewPoint);
    if (point && quadContains(transformedCorners(t, contentRect_), *point))
        return TransformHandle::inside;
    return std::nullopt;
}

void FreeTransformToolHandler::mouseMoved(const ToolMouseEvent& event, const ToolContext& context) {
    if (!open_ || !context.view)
        return;
    const std::optional<TransformHandle> hit = hitTest(event.point, *context.view);
    context.view->showCursor(hoverCursor(hit));
}

void FreeTransformToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    if (!open_ || !context.view)
        return;
    const std::optional<QPointF> point = context.view->viewToDocument(event.point);
    const std::optional<TransformHandle> hit = hitTest(event.point, *context.view);
    if (!point || !hit)
        return;  // a press outside the frame neither commits nor cancels
    dragStart_ = *point;
    dragHandle_ = *hit;
    currentDragTransform_ = QTransform();
    if (dragHandle_ == TransformHandle::rotate) {
        // The pivot is the centre as moved by the finished drags. mouseDragged() computes the same
        // point, since baseTransform_ stays fixed until the release.
        const QPointF c = baseTransform_.map(contentRect_.center());
        dragStartAngle_ = std::atan2(point->y() - c.y(), point->x() - c.x());
    }
}

QTransform FreeTransformToolHandler::scaleTransform(TransformHandle handle, bool shift,
                                                    QPointF q) const {
    const QPointF anchor = anchorPoint(handle, contentRect_);
    const QPointF own = handlePoints(QTransform(), contentRect_)[static_cast<std::size_t>(handle)];
    // Mapping the pointer back through the finished drags puts it in the untransformed frame,
    // where the sides are parallel to the axes and each axis gives a plain ratio. With the anchor
    // at x = 0 and the handle at x = 100, a pointer at x = 150 gives rx = 1.5.
    const QPointF u = baseTransform_.inverted().map(q);
    // A side handle shares one coordinate with its anchor, and a ratio on that axis would divide
    // by zero; it is taken as 1 instead.
    const bool spanX = std::abs(own.x() - anchor.x()) > kSmallestSpan;
    const bool spanY = std::abs(own.y() - anchor.y()) > kSmallestSpan;
    const double rx = spanX ? (u.x() - anchor.x()) / (own.x() - anchor.x()) : 1;
    const double ry = spanY ? (u.y() - anchor.y()) / (own.y() - anchor.y()) : 1;
    double sx = rx, sy = ry;
    if (isCornerHandle(handle)) {
        if (!shift) {
            // Aspect kept: both axes take the mean magnitude, each its own sign.
            const double s = std::abs((std::abs(rx) + std::abs(ry)) / 2);
            sx = rx < 0 ? -s : s;
            sy = ry < 0 ? -s : s;
        }
    } else if (handle == TransformHandle::middleLeft || handle == TransformHandle::middleRight) {
        // Without Shift the other axis follows in size but not in sign, so dragging past the
        // opposite side mirrors one axis only: rx = -0.5 gives sx = -0.5 and sy = 0.5.
        sy = shift ? 1 : std::abs(rx);
    } else {
        sx = shift ? 1 : std::abs(ry);
    }
    sx = limitedFactor(sx);
    sy = limitedFactor(sy);
    // QTransform products apply from left to right. Since totalTransform() puts baseTransform_ in
    // front, the leading inverse cancels it, leaving the scale about the anchor followed by the
    // base. A frame that was rotated earlier therefore stretches along its own sides.
    return baseTransform_.inverted() * translation(-anchor.x(), -anchor.y()) *
           QTransform::fromScale(sx, sy) * translation(anchor.x(), anchor.y()) * baseTransform_;
}

void FreeTransformToolHandler::mouseDragged(const ToolMouseEvent& event,
                                            const ToolContext& context) {
    if (!open_ || !dragStart_ || !context.document || !context.view || !layerID_)
        return;
    const std::optional<QPointF> q = context.view->viewToDocument(event.point);
    if (!q)
        return;
    // Read on each event, so pressing or releasing Shift during a drag takes effect at the next
    // move.
    const bool shift = context.view->currentModifiers().testFlag(Qt::ShiftModifier);
    if (dragHandle_ == TransformHandle::inside) {
        currentDragTransform_ = translation(q->x() - dragStart_->x(), q->y() - dragStart_->y());
    } else if (dragHandle_ == TransformHandle::rotate) {
        const QPointF c = baseTransform_.map(contentRect_.center());
        // Crossing the half-turn boundary of atan2 shifts the difference by a full turn, which is
        // the same rotation: from 170 to -170 degrees gives -340, equal to 20.
        double angle = std::atan2(q->y() - c.y(), q->x() - c.x()) - dragStartAngle_;
        if (shift)
            angle = snappedAngle(angle);
        QTransform rotation;
        rotation.rotateRadians(angle);
        currentDragTransform_ = translation(-c.x(), -c.y()) * rotation * translation(c.x(), c.y());
    } else {
        currentDragTransform_ = scaleTransform(dragHandle_, shift, *q);
    }
    dragged_ = true;
    updateOverlay();
    showPreview(context);
}

void FreeTransformToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    if (!open_ || !dragStart_)
        return;
    // Fold the drag in before clearing it; the total is unchanged, so the frame does not jump on
    // release.
    baseTransform_ = totalTransform();
    currentDragTransform_ = QTransform();
    dragStart_.reset();
    dragStartAngle_ = 0;
    updateOverlay();
    if (context.view)
        context.view->setNeedsDisplay();
}

void FreeTransformToolHandler::finishOpenEdit(const ToolContext& context) {
    if (!open_)
        return;
    commitTransform(context);
    endTemporaryTool();
}

bool FreeTransformToolHandler::handleRequest(ToolRequest request, const ToolContext& context) {
    if (!open_)
        return false;
    switch (request) {
        case ToolRequest::confirm:
            commitTransform(context);
            break;
        case ToolRequest::cancel:
            cancelTransform(context);
            break;
        case ToolRequest::removeLastPoint:
            return false;
    }
    // The edit must be closed before the pop, because leaving the tool while open_ is set commits,
    // even after a cancel request.
    endTemporaryTool();
    return true;
}

bool FreeTransformToolHandler::writeTransform(Document& document,
                                              const std::shared_ptr<Document>& owner) {
    if (!layerID_)
        return false;
    const QTransform transform = totalTransform();
    const ColorMode mode = document.colorMode();
    return commitLayerChange(
        document, owner, *layerID_, editingMask_, QStringLiteral("Free Transform"),
        [&](gpu::Texture& destination, gpu::Texture& source) {
            return drawTransformed(context_, destination, source, transform, mode);
        },
        context_);
}

void FreeTransformToolHandler::commitTransform(const ToolContext& context) {
    if (!open_)
        return;
    if (!context.document)
        return reset(context);
    Document& document = *context.document;
    document.thumbnailManager().endContinuousEditing(document);
    // A transform that left the pixels as they were records nothing and changes nothing.
    const bool changed =
        dragged_ && !totalTransform().isIdentity() && writeTransform(document, context.document);
    // Must follow the write, which reads the transform that reset() clears. layerID_ is not
    // cleared there, so it can still name the layer to mark below.
    reset(context);
    if (changed) {
        if (layerID_)
            document.thumbnailManager().markLayerDirty(*layerID_, document);
        document.setIsDirty(true);
    }
    // Requested even if no pixels changed, since the preview has just been removed.
    document.setNeedsCompositing(true);
}

void FreeTransformToolHandler::cancelTransform(const ToolContext& context) {
    if (!open_)
        return;
    if (context.document)
        context.document->thumbnailManager().endContinuousEditing(*context.document);
    reset(context);
    if (context.document)
        context.document->setNeedsCompositing(true);
}

void FreeTransformToolHandler::reset(const ToolContext& context) {
    const bool wasOpen = open_;
    open_ = false;
    contentRect_ = QRectF();
    baseTransform_ = QTransform();
    currentDragTransform_ = QTransform();
    dragStart_.reset();
    dragStartAngle_ = 0;
    dragged_ = false;
    // Needs open_ to be false already, as that is what makes it remove the corners and handles.
    updateOverlay();
    if (context.view) {
        if (wasOpen)
            context.view->setLayerPreview(std::nullopt);
        context.view->setNeedsDisplay();
    }
}

}  // namespace velvik
