#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "CanvasTestSupport.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/CanvasView.h"
#include "engine/BackgroundCompressor.h"
#include "engine/ToolState.h"

namespace velvik::testing {
namespace {

// The canvas pane with its own tool handlers, on a document whose layers have their reduced
// levels made in the background (as an 8192-pixel one does), shown at a quarter of its size.
class CanvasBackgroundLevelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane.resize(500, 300);
        pane.show();
        pane.renderer().setBackgroundLevelsFrom(0);
        document = makeDocument(*context, ColorMode::rgb16, 640, 480);
        ASSERT_NE(document, nullptr);
        const auto bottom = makeColorLayer(*context, *document, {0.2f, 0.3f, 0.4f, 1});
        top = makeColorLayer(*context, *document, {0, 0, 0, 0});
        fillTexture(*top->texture(), [](std::int64_t x, std::int64_t y) {
            return x > 100 && x < 500 && y > 80 && y < 400
                       ? Pixel{static_cast<float>(x % 7) / 7, 0.5f, 0.2f, 1}
                       : Pixel{};
        });
        document->setRootNodes({bottom, top});
        document->setSelectedNodeID(top->id());
        pane.setDocument(document);
        document->setCustomZoomLevel(0.25);
        toolState.selectTool(Tool::move);
        settle();
    }

    CanvasView& view() { return pane.canvasView(); }

    void frame() {
        QImage target(view().size(), QImage::Format_ARGB32_Premultiplied);
        view().render(&target);
    }
    // The background work done and the frames it asks for drawn, by the main loop alone.
    bool settled() {
        return QTest::qWaitFor(
            [&] {
                BackgroundCompressor::shared().waitUntilIdle();
                return view().showsCurrentContent();
            },
            5000);
    }
    void settle() {
        frame();
        ASSERT_TRUE(settled());
    }

    void mouse(QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, view().mapToGlobal(point), button, buttons, Qt::NoModifier);
        timestamp += 1000;
        event.setTimestamp(timestamp);
        QApplication::sendEvent(&view(), &event);
    }
    // A move of the selected layer by a drag from the middle of the view.
    void moveBy(QPointF by) {
        const QPointF from(250, 150);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, from + by / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, from + by, Qt::LeftButton);
        frame();
        mouse(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    CanvasPane pane{*context, toolState};
    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> top;
    std::uint64_t timestamp = 0;
};

// The frame after the release shows the move's preview; once the moved layer's levels land,
// the view draws again by itself and shows them.
TEST_F(CanvasBackgroundLevelsTest, AMovedLayersLevelsReplaceThePreviewWhenTheyLand) {
    const gpu::TexturePtr before = top->texture();
    moveBy({20, 12});
    frame();
    ASSERT_NE(top->texture(), before);
    EXPECT_FALSE(view().showsCurrentContent());
    EXPECT_TRUE(settled());
}

// An undo before the levels of a move land: the view shows the layer as it was, not the
// move's preview.
TEST_F(CanvasBackgroundLevelsTest, AnUndoBeforeTheLevelsLandShowsTheLayerAsItWas) {
    const std::vector<Pixel> before = pixelsOf(*top->texture());
    const std::uint64_t shown = pane.renderer().viewCompositor().generation();
    moveBy({20, 12});
    frame();
    ASSERT_NE(pixelsOf(*top->texture()), before);
    ASSERT_TRUE(document->undo());
    frame();
    EXPECT_EQ(pixelsOf(*top->texture()), before);
    EXPECT_GT(pane.renderer().viewCompositor().generation(), shown + 1);
    EXPECT_TRUE(settled());
}

}  // namespace
}  // namespace velvik::testing
