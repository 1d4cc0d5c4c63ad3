// The pointer and the picture place the canvas alike: the pixel a pointer maps to is the pixel
// drawn under it, whatever the view's size (odd or even), the zoom, the scroll position and the
// display's scale, so a marquee covers exactly the drawn pixels it was dragged across.

#include <optional>

#include "canvas/CanvasRenderer.h"
#include "canvas/tools/SelectionToolFixture.h"

namespace velvik::testing {
namespace {

// Document pixel (x, y) is drawn as red 30 + 2x, green 30 + 2y, blue 100, so every drawn
// pixel names the document pixel it shows.
Pixel colourOf(std::int64_t x, std::int64_t y) {
    return {(30.0f + 2.0f * static_cast<float>(x)) / 255.0f,
            (30.0f + 2.0f * static_cast<float>(y)) / 255.0f, 100.0f / 255.0f, 1.0f};
}

class PointerPictureTest : public SelectionToolTest {
protected:
    void SetUp() override {
        SelectionToolTest::SetUp();
        auto layer = makeColorLayer(*context, *document, {0, 0, 0, 1});
        fillTexture(*layer->texture(), colourOf);
        document->setRootNodes({layer});
        renderer.setDocument(document);
    }

    // Shows the document at the zoom and offset in a view of the size, and draws one frame of
    // it at the display scale: the picture alone, without the outline of an earlier marquee.
    void show(QSizeF viewSize, double zoom, QPointF offset, double scale) {
        document->setSelection(nullptr);
        view.setViewSize(viewSize);
        document->setCustomZoomLevel(zoom);
        document->setViewportOffset(offset);
        drawable = makeDrawable(*context, std::lround(viewSize.width() * scale),
                                std::lround(viewSize.height() * scale));
        ASSERT_NE(renderer.draw(drawable, scale), CanvasRenderer::FrameResult::notDrawn);
    }

    // The document pixel drawn on a drawable pixel; none for the grey around the canvas.
    std::optional<PixelPoint> drawnAt(std::int64_t x, std::int64_t y) const {
        const Bgra p = drawablePixel(*drawable, x, y);
        if (p == kBackground)
            return std::nullopt;
        EXPECT_EQ(p.b, 100) << x << "," << y;
        return PixelPoint{(p.r - 30) / 2, (p.g - 30) / 2};
    }

    // The view point at the top-left corner of the first drawable pixel showing document pixel
    // (x, y) at the scale: where a pointer put on that drawn pixel is.
    std::optional<QPointF> viewPointShowing(std::int64_t x, std::int64_t y, double scale) const {
        for (std::int64_t row = 0; row < drawable->height(); ++row) {
            for (std::int64_t column = 0; column < drawable->width(); ++column) {
                if (drawnAt(column, row) == PixelPoint{x, y})
                    return QPointF(static_cast<double>(column) / scale,
                                   static_cast<double>(row) / scale);
            }
        }
        return std::nullopt;
    }

    CanvasRenderer renderer{*context};
    gpu::TexturePtr drawable;
};

TEST_F(PointerPictureTest, ThePixelUnderThePointerIsThePixelDrawnThere) {
    struct Case {
        QSizeF view;
        double zoom;
        QPointF offset;
    };
    const Case cases[] = {
        {{121, 87}, 1, {}},           {{122, 88}, 1, {}},          {{121, 87}, 0.5, {}},
        {{122, 88}, 0.5, {}},         {{161, 139}, 2.0 / 3, {}},   {{162, 140}, 2.0 / 3, {}},
        {{95, 67}, 2, {20.5, 30.25}}, {{96, 68}, 3, {40.5, 10}},   {{97, 69}, 3, {1.0 / 3, 0.5}},
        {{83, 61}, 16, {50.25, 50}},  {{161, 139}, 1.5, {3.5, 7}},
    };
    for (const Case& c : cases) {
        for (const double scale : {1.0, 2.0}) {
            show(c.view, c.zoom, c.offset, scale);
            const auto s = static_cast<std::int64_t>(scale);
            int onCanvas = 0;
            for (int y = 0; y < static_cast<int>(c.view.height()); ++y) {
                for (int x = 0; x < static_cast<int>(c.view.width()); ++x) {
                    const std::optional<PixelPoint> pointed = view.viewToPixel(QPointF(x, y));
                    // The drawable pixel at the view point's top-left corner.
                    ASSERT_EQ(drawnAt(x * s, y * s), pointed)
                        << "view " << c.view.width() << "x" << c.view.height() << " zoom " << c.zoom
                        << " scale " << scale << " at " << x << "," << y;
                    onCanvas += pointed ? 1 : 0;
                }
            }
            EXPECT_GT(onCanvas, 0);
        }
    }
}

TEST_F(PointerPictureTest, AMarqueeDraggedBetweenDrawnPixelsSelectsExactlyThosePixels) {
    for (const QSizeF viewSize : {QSizeF(165, 125), QSizeF(164, 124)}) {
        for (const double scale : {1.0, 2.0}) {
            for (const double zoom : {1.0, 2.0}) {
                SCOPED_TRACE(::testing::Message()
                             << "view " << viewSize.width() << "x" << viewSize.height() << " scale "
                             << scale << " zoom " << zoom);
                view.setViewSize(viewSize);
                document->setCustomZoomLevel(zoom);
                show(viewSize, zoom, view.clampViewportOffset({5, 5}, *document), scale);
                const std::optional<QPointF> from = viewPointShowing(10, 20, scale);
                const std::optional<QPointF> to = viewPointShowing(50, 60, scale);
                ASSERT_TRUE(from && to);
                press(rect, *from);
                drag(rect, *to);
                EXPECT_EQ(document->dragSize(), (DragSize{40, 40}));
                release(rect, *to);
                EXPECT_EQ(selectedBounds(), QRect(10, 20, 40, 40));
            }
        }
    }
}

TEST_F(PointerPictureTest, AMarqueeOfSoManyViewPointsAtActualSizeIsThatManyPixels) {
    // The default window's canvas view is 685 points tall: the canvas is centred on a half
    // point there.
    for (const QSizeF viewSize : {QSizeF(669, 685), QSizeF(670, 686)}) {
        show(viewSize, 1, {}, 1);
        const std::optional<QPointF> from = viewPointShowing(0, 0, 1);
        ASSERT_TRUE(from);
        EXPECT_EQ(view.viewToPixel(*from), (PixelPoint{0, 0}));
        press(rect, *from);
        drag(rect, *from + QPointF(100, 80));
        EXPECT_EQ(document->dragSize(), (DragSize{100, 80})) << viewSize.height();
        release(rect, *from + QPointF(100, 80));
        EXPECT_EQ(selectedBounds(), QRect(0, 0, 100, 80)) << viewSize.height();
    }
}

}  // namespace
}  // namespace velvik::testing
