#pragma once

// Canvas tool handlers driven with synthetic events on a headless view at zoom 1, where view
// points and document points coincide (the view is the canvas's size).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "canvas/CanvasTestSupport.h"
#include "canvas/tools/HeadlessToolView.h"
#include "engine/ToolState.h"

namespace velvik::testing {

class HeadlessToolTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kSide = 100;

    // A kSide x kSide document of the mode at zoom 1, shown on the view.
    void showNewDocument(ColorMode mode) {
        document = makeDocument(*context, mode, kSide, kSide);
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

    std::vector<QString> undoNames() const {
        std::vector<QString> names;
        for (const auto& operation : document->undoStack().operations())
            names.push_back(operation->actionName());
        return names;
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    HeadlessToolView view{QSizeF(kSide, kSide)};
    std::shared_ptr<Document> document;
};

}  // namespace velvik::testing
