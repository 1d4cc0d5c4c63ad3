#pragma once

#include <QCursor>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "canvas/DragPathOverlayLayer.h"
#include "canvas/tools/CanvasToolView.h"
#include "canvas/tools/ToolContext.h"
#include "canvas/tools/ToolEvents.h"
#include "commands/SelectionChangeOperation.h"
#include "engine/MaskTexture.h"
#include "engine/Selection.h"
#include "gpu/GpuContext.h"

namespace velvik {

// What the five selection tools share across mouse events, and the behaviour they have in
// common: Shift adds a new shape to the active selection, Alt subtracts it, both intersect;
// a press inside the active selection without them drags the selection by whole pixels
// ("Move Selection"); the crosshair cursors; an empty selection made before a tool draws; and
// when a gesture's undo record is pushed. One per canvas view, shared by its handlers.
//
// Every operation takes the event's context; a step that needs an absent view, document or
// selection does nothing. The keyboard's modifiers are read from the view at the moment a
// step runs. Main thread only; GPU work is finished before each call returns.
class SelectionToolState {
public:
    // context must outlive the state.
    explicit SelectionToolState(const gpu::GpuContext& context);
    ~SelectionToolState();

    static constexpr double kDragThreshold = 3.0;  // view points

    // The overlay on which the marquee and lasso tools preview their shape.
    const std::shared_ptr<DragPathOverlayLayer>& dragPathLayer() const { return dragPathLayer_; }
    const gpu::GpuContext& gpuContext() const { return context_; }

    // ---- the gesture ----

    // The first step of every selection tool's mouse-down: clears the hover cache and ends a
    // selection move that never saw its mouse-up (its record is pushed), so no press starts
    // with the move state left on. Then answers whether this press starts a selection move,
    // which it has then begun.
    bool beginPress(QPointF viewPoint, const ToolContext& context);
    // The drag threshold: false while the pointer stays within kDragThreshold view points of
    // the press; once met it stays met for the gesture.
    bool passesDragThreshold(QPointF viewPoint);
    // Starts a gesture at a press: the drag fields, an empty selection when the document has
    // none, and a new undo record (an earlier unfinished one is dropped).
    void beginGesture(const QString& actionName, QPointF viewPoint, const ToolContext& context);
    // Clears the drag fields (not the move state, not the record).
    void resetDrag();

    bool isDragging() const { return isDragging_; }
    void setDragging(bool dragging) { isDragging_ = dragging; }
    bool dragThresholdMet() const { return dragThresholdMet_; }
    bool spacebarHeld() const { return spacebarHeld_; }
    const std::optional<QPointF>& lastDragPoint() const { return lastDragPoint_; }
    void setLastDragPoint(std::optional<QPointF> point) { lastDragPoint_ = point; }
    bool moveMode() const { return moveMode_; }
    const SelectionChangeOperation* activeOperation() const { return activeOp_.get(); }

    // ---- selection moves ----
    bool shouldStartSelectionMove(QPointF viewPoint, const ToolContext& context);
    void beginSelectionMove(QPointF viewPoint, const ToolContext& context);
    void dragSelectionMove(QPointF viewPoint, const ToolContext& context);
    void endSelectionMove(const ToolContext& context);

    // ---- finishing a shape ----

    // Pushes the gesture's record, unless it went from no selection to no selection.
    void commitSelectionOperation(const ToolContext& context);
    // Drops the gesture's record without pushing it.
    void dropSelectionOperation() { activeOp_.reset(); }
    void ensureSelectionExists(const ToolContext& context);
    // Draws a finished shape: combined into the active selection when Shift or Alt is held
    // (the shape drawn into a temporary selection first), else replacing the selection. False
    // when the temporary mask cannot be made; the selection is then unchanged.
    bool applyShape(const ToolContext& context, const std::function<bool(Selection&)>& draw);
    // A selection of width x height whose mask the combine step draws a shape into (the
    // magic wand its region): kept by the state and reused while the canvas keeps its size,
    // since making and clearing a canvas-sized mask for every combining gesture costs more
    // than the drawing. Its pixels and flags are whatever the last user left; null when it
    // cannot be made.
    Selection* combineScratch(std::int64_t width, std::int64_t height);
    bool holdsCombineScratch() const { return combineScratch_ != nullptr; }
    // The view is about to show another document (or none): the combine scratch, of the
    // leaving document's size (half a gigabyte on the largest canvas), goes with it.
    void documentWillChange() { combineScratch_.reset(); }
    // Combines other into the selection's mask: Shift intersects with Alt, adds without it;
    // Alt alone subtracts.
    void combineSelection(Selection& selection, MaskTexture& other,
                          Qt::KeyboardModifiers modifiers) const;
    // The same combination of two R16Float masks of one size, into mask (the magic wand's
    // preview combines at the level a view draws).
    void combineMasks(gpu::Texture& mask, gpu::Texture& other,
                      Qt::KeyboardModifiers modifiers) const;
    // Deselects the document's selection, when it has one.
    void deselect(const ToolContext& context) const;

    // ---- cursor and hover ----
    QCursor cursor(Qt::KeyboardModifiers modifiers, const ToolContext& context) const;
    void hover(QPointF viewPoint, const ToolContext& context);
    void clearHoverCache() { lastHitPixel_.reset(); }

    // The document point of a view point limited to the canvas (inclusive of its far edges).
    std::optional<QPointF> clampedDocumentPoint(QPointF viewPoint,
                                                const ToolContext& context) const;

    // The Space handling of the marquee and lasso tools: consumed while a gesture drags.
    bool spaceKeyDown(const ToolKeyEvent& event);
    bool spaceKeyUp(const ToolKeyEvent& event);

    // Whether the document has a selection with something selected.
    static bool hasActiveSelection(const Document* document);

private:
    const gpu::GpuContext& context_;
    std::shared_ptr<DragPathOverlayLayer> dragPathLayer_;
    bool moveMode_ = false;
    std::optional<QPointF> moveStart_;
    // Copies mask (the selection's, as at the press) into moveOriginalMask_ unless done or
    // failed before in this move; false when there is no copy.
    bool keepMoveOriginalMask(const MaskTexture& mask);

    MaskTexturePtr moveOriginalMask_;
    bool moveOriginalMaskFailed_ = false;
    // Whether a step of the move has written the selection's mask.
    bool moveMaskWritten_ = false;
    PixelPoint moveLastPixelDelta_;
    bool spacebarHeld_ = false;
    std::optional<QPointF> lastDragPoint_;
    std::optional<QPointF> dragScreenOrigin_;
    bool dragThresholdMet_ = false;
    bool isDragging_ = false;
    std::unique_ptr<SelectionChangeOperation> activeOp_;
    SelectionPtr combineScratch_;
    std::optional<PixelPoint> lastHitPixel_;
    bool lastHitResult_ = false;
};

}  // namespace velvik
