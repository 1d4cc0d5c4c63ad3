#pragma once

// Selection handlers driven with synthetic events on a headless view at zoom 1, where view
// points and document points coincide (the view is the canvas's size).

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "canvas/CanvasTestSupport.h"
#include "canvas/tools/EllipseSelectToolHandler.h"
#include "canvas/tools/HeadlessToolView.h"
#include "canvas/tools/LassoSelectToolHandler.h"
#include "canvas/tools/RectSelectToolHandler.h"
#include "canvas/tools/SelectionToolState.h"
#include "canvas/tools/ToolCursors.h"
#include "engine/ToolState.h"

namespace velvik::testing {

class SelectionToolTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kSide = 100;

    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb8, kSide, kSide);
        ASSERT_NE(document, nullptr);
        document->setCustomZoomLevel(1.0);
        view.setDocument(document);
    }

    ToolContext ctx() { return view.context(); }

    void press(CanvasToolHandler& handler, QPointF p, int clicks = 1) {
        handler.mouseDown({p, view.currentModifiers(), clicks}, ctx());
    }
    void drag(CanvasToolHandler& handler, QPointF p) {
        handler.mouseDragged({p, view.currentModifiers(), 1}, ctx());
    }
    void release(CanvasToolHandler& handler, QPointF p) {
        handler.mouseUp({p, view.currentModifiers(), 1}, ctx());
    }
    // A press, one drag to `to` and a release there.
    void dragGesture(CanvasToolHandler& handler, QPointF from, QPointF to) {
        press(handler, from);
        drag(handler, to);
        release(handler, to);
    }

    // Replaces the selection with a rectangle, unrecorded.
    void selectRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        if (!document->selection())
            document->setSelection(Selection::create(kSide, kSide, *context));
        ASSERT_TRUE(document->selection()->selectRect(x, y, w, h, 0, *context));
    }
    bool selected(std::int64_t x, std::int64_t y) {
        return document->selection() && document->selection()->contains(x, y, *context);
    }
    // The smallest rectangle holding every selected pixel; none when nothing is selected.
    std::optional<QRect> selectedBounds() {
        if (!document->selection())
            return std::nullopt;
        QRect bounds;
        for (std::int64_t y = 0; y < kSide; ++y)
            for (std::int64_t x = 0; x < kSide; ++x)
                if (readPixel(*document->selection()->maskTexture()->texture(), x, y)[0] > 0)
                    bounds |= QRect(static_cast<int>(x), static_cast<int>(y), 1, 1);
        return bounds.isNull() ? std::nullopt : std::optional(bounds);
    }
    std::vector<QString> undoNames() const {
        std::vector<QString> names;
        for (const auto& operation : document->undoStack().operations())
            names.push_back(operation->actionName());
        return names;
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    std::shared_ptr<SelectionToolState> state = std::make_shared<SelectionToolState>(*context);
    HeadlessToolView view{QSizeF(kSide, kSide)};
    std::shared_ptr<Document> document;
    RectSelectToolHandler rect{state, toolState};
    EllipseSelectToolHandler ellipse{state, toolState};
    LassoSelectToolHandler lasso{state};
    PolyLassoSelectToolHandler poly{state};
};

}  // namespace velvik::testing
