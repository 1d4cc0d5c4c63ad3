#pragma once

#include "canvas/tools/MarqueeSelectToolHandler.h"

namespace velvik {

// The ellipse select tool: the ellipse inscribed in the marquee, whose points are not limited
// to the canvas. With Alt and no active selection the press point is the centre (with an
// active selection Alt subtracts and the ellipse is drawn from the corner).
class EllipseSelectToolHandler final : public MarqueeSelectToolHandler {
public:
    EllipseSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState, ToolState& toolState);

    struct Box {
        double x = 0, y = 0, width = 0, height = 0;
    };
    // The marquee's box for the keyboard's modifiers and the document's selection now: Ctrl
    // squares it, then Alt without an active selection reflects the start in the press point.
    std::optional<Box> marquee(const ToolContext& context) const;

protected:
    std::optional<QPointF> pressPoint(QPointF viewPoint, const ToolContext& context) override;
    QPointF dragPoint(QPointF viewPoint, QPointF documentPoint,
                      const ToolContext& context) override;
    void updatePreview(const ToolContext& context) override;
    bool drawMarquee(const ToolContext& context, float featherRadius) override;
};

}  // namespace velvik
