// The eyedropper on a headless view whose renderer composites like the real view's: picks in
// every depth and colour mode, Alt for the background colour, and a composite brought up to
// date before it is read.

#include <gtest/gtest.h>

#include <QColor>

#include "canvas/CanvasRenderer.h"
#include "canvas/CanvasTestSupport.h"
#include "canvas/tools/EyedropperToolHandler.h"
#include "canvas/tools/HeadlessToolView.h"

namespace velvik::testing {
namespace {

class EyedropperTest : public ::testing::Test {
protected:
    // A 20 x 20 document at zoom 1 in a view of its size, holding one layer of colour.
    void open(ColorMode mode, Pixel color) {
        document = makeDocument(*context, mode, 20, 20);
        ASSERT_NE(document, nullptr);
        document->setCustomZoomLevel(1.0);
        layer = makeColorLayer(*context, *document, color);
        document->setRootNodes({layer});
        view.setDocument(document);
        view.setRenderer(&renderer);
    }
    void click(QPointF point) {
        eyedropper.mouseDown({point, view.currentModifiers(), 1}, view.context());
        eyedropper.mouseUp({point, view.currentModifiers(), 1}, view.context());
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    CanvasRenderer renderer{*context};
    HeadlessToolView view{QSizeF(20, 20)};
    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> layer;
    EyedropperToolHandler eyedropper{*context};
};

void expectColor(const QColor& actual, double r, double g, double b, double tolerance) {
    EXPECT_NEAR(actual.redF(), r, tolerance);
    EXPECT_NEAR(actual.greenF(), g, tolerance);
    EXPECT_NEAR(actual.blueF(), b, tolerance);
    EXPECT_EQ(actual.alphaF(), 1.0f);
}

// 16-bit documents keep what 8 bits would round away: 0.3 is 76.5 / 255.
TEST_F(EyedropperTest, PicksTheCompositeIntoTheForegroundInEveryMode) {
    struct Case {
        ColorMode mode;
        Pixel color;
        double r, g, b, tolerance;
    };
    for (const Case& c : {Case{ColorMode::rgb8,
                               {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1},
                               200 / 255.0,
                               100 / 255.0,
                               50 / 255.0,
                               1e-4},
                          Case{ColorMode::rgb16, {0.3f, 0.6f, 0.9f, 1}, 0.3, 0.6, 0.9, 5e-4},
                          Case{ColorMode::grayscale8, {102 / 255.0f, 0, 0, 1}, 0.4, 0.4, 0.4, 1e-4},
                          Case{ColorMode::grayscale16, {0.3f, 0, 0, 1}, 0.3, 0.3, 0.3, 5e-4}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        open(c.mode, c.color);
        click({5.5, 7.5});
        expectColor(document->foregroundColor(), c.r, c.g, c.b, c.tolerance);
        expectColor(document->backgroundColor(), 1, 1, 1, 0);
    }
}

TEST_F(EyedropperTest, AltPicksTheBackgroundAndADragKeepsPicking) {
    open(ColorMode::rgb8, {1, 0, 0, 1});
    fillTexture(*layer->texture(), [](std::int64_t x, std::int64_t) {
        return x < 10 ? Pixel{1, 0, 0, 1} : Pixel{0, 0, 1, 1};
    });
    view.setModifiers(Qt::AltModifier);
    eyedropper.mouseDown({{2, 2}, Qt::NoModifier, 1}, view.context());
    expectColor(document->backgroundColor(), 1, 0, 0, 0);
    eyedropper.mouseDragged({{15, 2}, Qt::NoModifier, 1}, view.context());
    expectColor(document->backgroundColor(), 0, 0, 1, 0);
    expectColor(document->foregroundColor(), 0, 0, 0, 0);
}

// Textures hold premultiplied pixels; the colour picked is the straight one, made opaque.
TEST_F(EyedropperTest, ASemiTransparentPixelGivesItsStraightColour) {
    open(ColorMode::rgb8, {0.5f, 0.25f, 0, 0.5f});
    click({3, 3});
    expectColor(document->foregroundColor(), 1, 0.5, 0, 2.0 / 255);
}

TEST_F(EyedropperTest, OutsideTheCanvasNothingChanges) {
    open(ColorMode::rgb8, {1, 0, 0, 1});
    view.setViewSize({40, 40});  // the canvas is centred, from (10, 10) to (30, 30)
    click({5, 5});
    click({35, 20});
    expectColor(document->foregroundColor(), 0, 0, 0, 0);
    EXPECT_EQ(view.compositeRequests, 0);
}

// An edit since the last frame has only set needsCompositing: the pick composites first and
// reads the edited colour, not the one still in the composite.
TEST_F(EyedropperTest, ReadsTheCompositeOnlyAfterBringingItUpToDate) {
    open(ColorMode::rgb8, {1, 0, 0, 1});
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    fillTexture(*layer->texture(), [](std::int64_t, std::int64_t) { return Pixel{0, 1, 0, 1}; });
    document->setNeedsCompositing(true);
    click({3, 3});
    expectColor(document->foregroundColor(), 0, 1, 0, 0);
    EXPECT_FALSE(document->needsCompositing());
}

// A composite that cannot be brought up to date still holds the old picture: no pick.
TEST_F(EyedropperTest, ACompositeThatCannotBeBroughtUpToDateIsNotRead) {
    open(ColorMode::rgb8, {1, 0, 0, 1});
    document->setForegroundColor(QColor(10, 20, 30));
    context->device->failNextCommandBuffer();
    click({3, 3});
    EXPECT_EQ(document->foregroundColor(), QColor(10, 20, 30));
    EXPECT_TRUE(document->needsCompositing());
}

}  // namespace
}  // namespace velvik::testing
