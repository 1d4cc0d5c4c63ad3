#pragma once

#include <memory>
#include <optional>

#include "canvas/tools/SelectionToolHandler.h"

namespace velvik {

class ToolState;

// What the rectangle and ellipse select tools share: a drag from the press point to the
// pointer previews the marquee on the shared drag-path overlay and shows its size in the
// document's dragSize; Ctrl makes it square; Space held during the drag moves the marquee
// instead of growing it; the release draws it into the selection with the feather radius
// (replacing it, or combined by Shift and Alt), and a click without a drag deselects. A
// press inside the active selection moves the selection instead.
class MarqueeSelectToolHandler : public SelectionToolHandler {
public:
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;
    // Ctrl (and Alt for the ellipse) change the marquee's shape at once.
    void flagsChanged(Qt::KeyboardModifiers modifiers, const ToolContext& context) override;

    const std::optional<QPointF>& start() const { return start_; }
    const std::optional<QPointF>& current() const { return current_; }

    // With Ctrl the current corner moves to make a square, keeping the sign of each side
    // (a side of 0 counts as positive).
    static QPointF constrainedToSquare(QPointF start, QPointF current);

protected:
    MarqueeSelectToolHandler(Tool tool, QString actionName,
                             std::shared_ptr<SelectionToolState> sharedState, ToolState& toolState);

    // The document point of the press (none: nothing starts) and of a drag.
    virtual std::optional<QPointF> pressPoint(QPointF viewPoint, const ToolContext& context) = 0;
    virtual QPointF dragPoint(QPointF viewPoint, QPointF documentPoint,
                              const ToolContext& context) = 0;
    // The marquee from start_ and current_ into the overlay and dragSize (or neither).
    virtual void updatePreview(const ToolContext& context) = 0;
    // Draws the released marquee with the feather radius; false when the combine step's
    // temporary mask could not be made.
    virtual bool drawMarquee(const ToolContext& context, float featherRadius) = 0;

    Qt::KeyboardModifiers modifiersNow(const ToolContext& context) const;

    std::optional<QPointF> start_;
    std::optional<QPointF> current_;

private:
    void reset(const ToolContext& context);

    const QString actionName_;
    ToolState& toolState_;
};

}  // namespace velvik
