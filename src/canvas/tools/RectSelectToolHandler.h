#pragma once

#include "canvas/tools/MarqueeSelectToolHandler.h"

namespace velvik {

// The rectangle select tool. Its points are clamped to the canvas and the rectangle covers
// every pixel it touches (floor of the smaller corner, ceil of the larger). Alt only
// subtracts; there is no drawing from the centre.
class RectSelectToolHandler final : public MarqueeSelectToolHandler {
public:
    RectSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState, ToolState& toolState);

    struct PixelRect {
        std::int64_t x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const PixelRect&, const PixelRect&) = default;
    };
    // The whole pixels between two document points, limited to the canvas.
    static PixelRect pixelBounds(QPointF a, QPointF b, std::int64_t canvasWidth,
                                 std::int64_t canvasHeight);

protected:
    std::optional<QPointF> pressPoint(QPointF viewPoint, const ToolContext& context) override;
    QPointF dragPoint(QPointF viewPoint, QPointF documentPoint,
                      const ToolContext& context) override;
    void updatePreview(const ToolContext& context) override;
    bool drawMarquee(const ToolContext& context, float featherRadius) override;

private:
    std::optional<PixelRect> marquee(const ToolContext& context) const;
};

}  // namespace velvik
