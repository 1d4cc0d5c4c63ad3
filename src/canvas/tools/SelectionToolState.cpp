/*
 * Holds the state of a selection gesture and carries it out on the document's selection mask,
 * either as a move of the existing selection or as a new shape. A press goes to beginPress first;
 * when that starts a move, dragSelectionMove and endSelectionMove follow. Otherwise beginGesture
 * opens an undo record, applyShape draws or combines the shape, and commitSelectionOperation
 * pushes the record. Both paths keep their pending record in activeOp_, so one gesture has to end
 * before the next begins. The hover test, the cursors and the Space key state are answered here
 * too.
 */
#include "canvas/tools/SelectionToolState.h"

#include <algorithm>
#include <cmath>

#include "canvas/tools/ToolCursors.h"
#include "engine/Document.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

bool combines(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::AltModifier);
}

}  // namespace

SelectionToolState::SelectionToolState(const gpu::GpuContext& context)
    : context_(context), dragPathLayer_(std::make_shared<DragPathOverlayLayer>(context)) {}

SelectionToolState::~SelectionToolState() = default;

// A selection object may exist without selecting anything: ensureSelectionExists creates one
// before a shape is drawn, and deselect leaves the object in place. Hence the flag is tested as
// well as the pointer.
bool SelectionToolState::hasActiveSelection(const Document* document) {
    return document && document->selection() && document->selection()->hasSelection();
}

// ---- the gesture ----

bool SelectionToolState::beginPress(QPointF viewPoint, const ToolContext& context) {
    // The cached hover answer is keyed by pixel alone, so it would be stale once this gesture
    // changes the mask under that pixel.
    lastHitPixel_.reset();
    // A move whose release never arrived (the tool changed under it) is ended here, with its
    // record, rather than left on to capture the next drag.
    if (moveMode_)
        endSelectionMove(context);
    if (!shouldStartSelectionMove(viewPoint, context))
        return false;
    beginSelectionMove(viewPoint, context);
    return true;
}

// Once passed, the threshold stays passed until the next beginGesture or resetDrag, so a drag may
// come back close to its origin without stalling. The distance is measured in view units,
// independent of the zoom, and with no origin recorded the first call passes.
bool SelectionToolState::passesDragThreshold(QPointF viewPoint) {
    if (!dragThresholdMet_) {
        if (dragScreenOrigin_ &&
            std::hypot(viewPoint.x() - dragScreenOrigin_->x(),
                       viewPoint.y() - dragScreenOrigin_->y()) < kDragThreshold)
            return false;
        dragThresholdMet_ = true;
    }
    return true;
}

void SelectionToolState::beginGesture(const QString& actionName, QPointF viewPoint,
                                      const ToolContext& context) {
    dragScreenOrigin_ = viewPoint;
    dragThresholdMet_ = false;
    isDragging_ = true;
    // The selection is created before the record, so the before-snapshot is taken of a document
    // that already has a mask, unless creating it failed.
    ensureSelectionExists(context);
    activeOp_.reset();
    if (context.document)
        activeOp_ =
            SelectionChangeOperation::create(actionName, *context.document, context_,
                                             SelectionChangeOperation::SnapshotExtent::rowsInUse);
}

void SelectionToolState::resetDrag() {
    lastDragPoint_.reset();
    spacebarHeld_ = false;
    dragScreenOrigin_.reset();
    dragThresholdMet_ = false;
    isDragging_ = false;
}

// ---- selection moves ----

bool SelectionToolState::shouldStartSelectionMove(QPointF viewPoint, const ToolContext& context) {
    // Shift or Alt over a selection means combining a new shape, so no move starts then. The last
    // test also rules out a null document and a null selection, which the return below
    // dereferences.
    if (!context.view || combines(context.view->currentModifiers()) ||
        !hasActiveSelection(context.document.get()))
        return false;
    const std::optional<PixelPoint> pixel = context.view->viewToPixel(viewPoint);
    return pixel && context.document->selection()->contains(pixel->x, pixel->y, context_);
}

void SelectionToolState::beginSelectionMove(QPointF viewPoint, const ToolContext& context) {
    if (!context.document || !context.document->selection() || !context.view)
        return;
    const std::optional<QPointF> start = context.view->viewToDocument(viewPoint);
    if (!start)
        return;
    // The move state is set only after every check has passed, so a press that cannot be mapped to
    // the document leaves moveMode_ false.
    moveStart_ = start;
    moveMode_ = true;
    moveLastPixelDelta_ = {0, 0};
    activeOp_ = SelectionChangeOperation::create(
        QStringLiteral("Move Selection"), *context.document, context_,
        SelectionChangeOperation::SnapshotExtent::rowsInUse);
    // The mask as it is now is copied at the first step that moves it: a click that never
    // moves costs no copy.
    moveOriginalMask_.reset();
    moveOriginalMaskFailed_ = false;
    moveMaskWritten_ = false;
}

// Makes the copy on the first call and answers from it afterwards. A failure is remembered until
// the move ends, so later drag steps neither retry the allocation nor move the mask.
bool SelectionToolState::keepMoveOriginalMask(const MaskTexture& mask) {
    if (moveOriginalMask_ || moveOriginalMaskFailed_)
        return moveOriginalMask_ != nullptr;
    // Every pixel is copied over it, so it may take a released texture's memory.
    moveOriginalMask_ = MaskTexture::createForOverwrite(mask.width(), mask.height(), context_);
    // A texture whose copy failed does not hold the mask of the press, so it is discarded rather
    // than used as a source.
    if (moveOriginalMask_ && !moveOriginalMask_->copyContents(mask, context_))
        moveOriginalMask_.reset();
    moveOriginalMaskFailed_ = !moveOriginalMask_;
    return moveOriginalMask_ != nullptr;
}

void SelectionToolState::dragSelectionMove(QPointF viewPoint, const ToolContext& context) {
    if (!moveStart_ || moveOriginalMaskFailed_ || !context.document ||
        !context.document->selection() || !context.view)
        return;
    const std::optional<QPointF> point = context.view->viewToDocument(viewPoint);
    if (!point)
        return;
    // std::round rounds halves away from zero.
    const PixelPoint delta{static_cast<std::int64_t>(std::round(point->x() - moveStart_->x())),
                           static_cast<std::int64_t>(std::round(point->y() - moveStart_->y()))};
    // Steps that stay within the same whole-pixel offset cost no GPU work. From a start at x =
    // 10.2, a drag to 10.6 rounds to 0 and stops here, while 12.9 rounds to 3 and goes on.
    // Returning to the start after a move is drawn, since the last offset is then not zero.
    if (delta == moveLastPixelDelta_)
        return;
    // Until now the mask has not been written, so it still is the one of the press.
    if (!keepMoveOriginalMask(*context.document->selection()->maskTexture()))
        return;
    moveLastPixelDelta_ = delta;
    // Always from the mask as it was at the press, so no error accumulates.
    gpu::Texture& destination = *context.document->selection()->maskTexture()->texture();
    gpu::Texture& source = *moveOriginalMask_->texture();
    // The offsets are limited before they are narrowed to 32 bits, or a huge one would wrap to an
    // unrelated position.
    const gpu::OffsetRecord offset{
        static_cast<std::int32_t>(std::clamp<std::int64_t>(delta.x, INT32_MIN, INT32_MAX)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(delta.y, INT32_MIN, INT32_MAX))};
    // Stays set even if the drag returns to offset 0, so endSelectionMove then captures the mask
    // instead of taking it as unchanged.
    moveMaskWritten_ = true;
    context_.dispatch(context_.translateMaskPipeline, destination,
                      [&](gpu::ComputeCommandEncoder& encoder) {
                          encoder.setTexture(&destination, 0);
                          encoder.setTexture(&source, 1);
                          encoder.setBytes(&offset, sizeof offset, 0);
                      });
    context.view->setNeedsDisplay();
}

void SelectionToolState::endSelectionMove(const ToolContext& context) {
    if (activeOp_ && context.document) {
        // A move that never stepped left the mask as the record's before-snapshot holds it.
        if (moveMaskWritten_)
            activeOp_->captureAfter();
        else
            activeOp_->captureAfterUnchangedMask();
        context.document->undoStack().push(std::move(activeOp_));
    }
    // Pushing has already emptied this pointer; the reset matters when the document is gone and
    // the record has to be dropped.
    activeOp_.reset();
    moveMode_ = false;
    moveStart_.reset();
    moveOriginalMask_.reset();
    moveOriginalMaskFailed_ = false;
    moveMaskWritten_ = false;
    moveLastPixelDelta_ = {0, 0};
}

// ---- finishing a shape ----

void SelectionToolState::commitSelectionOperation(const ToolContext& context) {
    // Ownership is taken first, so activeOp_ is empty on each way out and an unpushed record is
    // freed here.
    std::unique_ptr<SelectionChangeOperation> operation = std::move(activeOp_);
    if (!operation || !context.document)
        return;
    operation->captureAfter();
    // Going from a selection to none is still recorded, so a deselecting click can be undone.
    const bool hadSelection = operation->flagsBefore().hasSelection;
    if (!hadSelection && !hasActiveSelection(context.document.get()))
        return;  // from no selection to no selection: nothing to undo
    context.document->undoStack().push(std::move(operation));
}

// Creation can fail and leave the document without a selection, so callers test the pointer again.
void SelectionToolState::ensureSelectionExists(const ToolContext& context) {
    if (!context.document || context.document->selection())
        return;
    if (SelectionPtr selection = Selection::create(context.document->canvasWidth(),
                                                   context.document->canvasHeight(), context_))
        context.document->setSelection(std::move(selection));
}

// With an active selection and Shift or Alt held, the shape is drawn into a scratch mask and
// merged; otherwise it replaces the selection directly. The modifiers are read now, not at the
// press. False is returned only when the scratch mask could not be had, before anything changed; a
// refused shape still returns true, because its result is meant to be recorded.
bool SelectionToolState::applyShape(const ToolContext& context,
                                    const std::function<bool(Selection&)>& draw) {
    Document* document = context.document.get();
    if (!document)
        return true;
    const Qt::KeyboardModifiers modifiers =
        context.view ? context.view->currentModifiers() : Qt::NoModifier;
    if (hasActiveSelection(document) && combines(modifiers)) {
        Selection& selection = *document->selection();
        const MaskTexture& mask = *selection.maskTexture();
        Selection* shape = combineScratch(mask.width(), mask.height());
        if (!shape)
            return false;
        // The shapes rewrite the whole mask; one that was refused combines as no shape, as
        // a fresh empty mask would.
        if (!draw(*shape))
            context_.fillMask(*shape->maskTexture()->texture(), 0.0f);
        combineSelection(selection, *shape->maskTexture(), modifiers);
        return true;
    }
    ensureSelectionExists(context);
    // The shapes rewrite the whole mask and set the flags, so the old selection needs no
    // clearing first; a shape that was refused leaves no selection.
    if (document->selection() && !draw(*document->selection()))
        deselect(context);
    return true;
}

// The scratch is kept between shapes and replaced when the size differs, for example after the
// canvas goes from 800 x 600 to 400 x 300. It still holds the previous shape, so the caller has to
// overwrite all of it. This object keeps ownership, and null means the allocation failed.
Selection* SelectionToolState::combineScratch(std::int64_t width, std::int64_t height) {
    const bool fits = combineScratch_ && combineScratch_->maskTexture()->width() == width &&
                      combineScratch_->maskTexture()->height() == height;
    if (!fits) {
        combineScratch_.reset();  // the old mask's memory is given back before the new is taken
        combineScratch_ = Selection::create(width, height, context_);
    }
    return combineScratch_.get();
}

void SelectionToolState::combineSelection(Selection& selection, MaskTexture& other,
                                          Qt::KeyboardModifiers modifiers) const {
    combineMasks(*selection.maskTexture()->texture(), *other.texture(), modifiers);
}

// Shift with Alt intersects, Shift alone adds, and anything else subtracts. The caller must
// therefore have checked that one of the two is held, as applyShape does with combines: no
// modifier at all would subtract.
void SelectionToolState::combineMasks(gpu::Texture& mask, gpu::Texture& shape,
                                      Qt::KeyboardModifiers modifiers) const {
    if (!(modifiers & Qt::ShiftModifier))
        context_.subtractMasks(mask, shape);
    else if (modifiers & Qt::AltModifier)
        context_.intersectMasks(mask, shape);
    else
        context_.addMasks(mask, shape);
}

void SelectionToolState::deselect(const ToolContext& context) const {
    if (context.document && context.document->selection())
        context.document->selection()->deselect(context_);
}

// ---- cursor and hover ----

QCursor SelectionToolState::cursor(Qt::KeyboardModifiers modifiers,
                                   const ToolContext& context) const {
    // Without an active selection the modifiers have nothing to combine with, and applyShape
    // replaces, so the plain cross is shown. Both keys are tested first, or Shift alone would hide
    // the intersect case.
    if (hasActiveSelection(context.document.get())) {
        const bool shift = modifiers & Qt::ShiftModifier;
        const bool alt = modifiers & Qt::AltModifier;
        if (shift && alt)
            return ToolCursors::intersectSelection();
        if (shift)
            return ToolCursors::addSelection();
        if (alt)
            return ToolCursors::subtractSelection();
    }
    return Qt::CrossCursor;
}

void SelectionToolState::hover(QPointF viewPoint, const ToolContext& context) {
    if (!context.view)
        return;
    const Qt::KeyboardModifiers modifiers = context.view->currentModifiers();
    if (combines(modifiers) || !hasActiveSelection(context.document.get()))
        return;
    const std::optional<PixelPoint> pixel = context.view->viewToPixel(viewPoint);
    if (!pixel)
        return;
    // One mask read-back per pixel entered, not per event.
    if (lastHitPixel_ != pixel) {
        // The answer holds for the whole pixel, so movement inside it reuses the result; an empty
        // lastHitPixel_ differs from any pixel and forces a fresh read.
        lastHitResult_ = context.document->selection()->contains(pixel->x, pixel->y, context_);
        lastHitPixel_ = pixel;
    }
    context.view->showCursor(lastHitResult_ ? ToolCursors::move() : cursor(modifiers, context));
}

// The far edges are included: on a canvas 800 wide, x = -12.5 becomes 0 and x = 815 becomes 800,
// not 799. A rectangle can thus reach the last pixel column, but the point itself is not always a
// valid pixel index.
std::optional<QPointF> SelectionToolState::clampedDocumentPoint(QPointF viewPoint,
                                                                const ToolContext& context) const {
    if (!context.view || !context.document)
        return std::nullopt;
    const std::optional<QPointF> point = context.view->viewToDocument(viewPoint);
    if (!point)
        return std::nullopt;
    const double width = static_cast<double>(context.document->canvasWidth());
    const double height = static_cast<double>(context.document->canvasHeight());
    return QPointF(std::max(0.0, std::min(point->x(), width)),
                   std::max(0.0, std::min(point->y(), height)));
}

bool SelectionToolState::spaceKeyDown(const ToolKeyEvent& event) {
    if (event.key != Qt::Key_Space || !isDragging_)
        return false;
    // Repeats are consumed during a drag as well, but only a real press sets the flag, so a Space
    // already held when the drag began does not count.
    if (!event.isAutoRepeat)
        spacebarHeld_ = true;
    return true;
}

bool SelectionToolState::spaceKeyUp(const ToolKeyEvent& event) {
    // Only a release whose press was taken here is consumed. resetDrag clears the flag, so a Space
    // let go after the drag has ended is left to others.
    if (event.key != Qt::Key_Space || !spacebarHeld_)
        return false;
    spacebarHeld_ = false;
    return true;
}

}  // namespace velvik
