#pragma once

#include <QPointF>

#include <memory>
#include <vector>

#include "canvas/tools/SelectionToolHandler.h"

namespace velvik {

// The lasso: records the pointer's path (document points limited to the canvas, at least 2
// canvas pixels apart) while the button is held and fills the closed path into the
// selection on release, replacing it or combined by Shift and Alt. A click, or a path of
// fewer than 3 points, deselects. A press inside the active selection moves it.
class LassoSelectToolHandler final : public SelectionToolHandler {
public:
    static constexpr double kMinimumPointSpacing = 2.0;  // canvas pixels

    explicit LassoSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState);

    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;

    const std::vector<QPointF>& points() const { return points_; }

private:
    void reset(const ToolContext& context);

    std::vector<QPointF> points_;
};

// The polygonal lasso: each click adds a corner, a rubber band runs from the last corner to
// the pointer, and a double click or a click within 10 view points of the first corner
// closes the polygon (fewer than 3 corners deselect). While a polygon is open it is the
// handler's open edit: a cancel request (Escape) drops it, a remove request (Backspace, Delete)
// takes back the last corner, and Space is swallowed; changing the tool or the document, or
// the shell finishing open edits, drops it too, so its undo record never outlives it.
class PolyLassoSelectToolHandler final : public SelectionToolHandler {
public:
    static constexpr double kCloseDistance = 10.0;  // view points

    explicit PolyLassoSelectToolHandler(std::shared_ptr<SelectionToolState> sharedState);

    void deactivate(const ToolContext& context) override;
    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseMoved(const ToolMouseEvent& event, const ToolContext& context) override;
    bool keyDown(const ToolKeyEvent& event, const ToolContext& context) override;
    void documentWillChange(const ToolContext& context) override;
    bool hasOpenEdit() const override { return isActive_; }
    void finishOpenEdit(const ToolContext& context) override;
    bool handleRequest(ToolRequest request, const ToolContext& context) override;

    bool isActive() const { return isActive_; }
    const std::vector<QPointF>& corners() const { return corners_; }

    // Closes the open polygon: fills it (or deselects with fewer than 3 corners) and commits.
    void finish(const ToolContext& context);
    // Drops the open polygon and its record; the selection is unchanged.
    void cancel(const ToolContext& context);

private:
    void updatePreview(std::optional<QPointF> rubberBand, const ToolContext& context);
    void reset(const ToolContext& context);

    std::vector<QPointF> corners_;
    bool isActive_ = false;
};

}  // namespace velvik
