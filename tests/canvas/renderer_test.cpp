#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/CompositingHash.h"
#include "canvas/DragPathOverlayLayer.h"
#include "canvas/ReaderComposites.h"
#include "canvas/SelectionOverlayLayer.h"

namespace velvik {
namespace {

using FrameResult = CanvasRenderer::FrameResult;
using testing::Bgra;
using testing::drawablePixel;
using testing::kClear;
using testing::makeColorLayer;
using testing::makeDocument;
using testing::makeDrawable;
using testing::Pixel;
using testing::readPixel;

constexpr Pixel kRed{1, 0, 0, 1};
constexpr Pixel kBlue{0, 0, 1, 1};

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb8, 16, 12);
        ASSERT_NE(document, nullptr);
        layer = makeColorLayer(*context, *document, kRed);
        document->setRootNodes({layer});
        renderer.setDocument(document);
    }

    Pixel composite(std::int64_t x = 0, std::int64_t y = 0) const {
        return readPixel(*document->compositedTexture(), x, y);
    }
    void paintLayer(Pixel color) {
        testing::fillTexture(*layer->texture(), [&](std::int64_t, std::int64_t) { return color; });
    }

    double now = 100.0;
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    CanvasRenderer renderer{*context, [this] { return now; }};
    gpu::TexturePtr drawable = makeDrawable(*context);
    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> layer;
};

TEST_F(RendererTest, FramesWithoutTheirPreconditionsDoNothingAtAll) {
    CanvasRenderer lone(*context, [this] { return now; });
    EXPECT_EQ(lone.draw(drawable, 1.0), FrameResult::notDrawn);

    EXPECT_EQ(renderer.draw(nullptr, 1.0), FrameResult::notDrawn);
    context->device->failNextCommandBuffer();
    EXPECT_EQ(renderer.draw(drawable, 1.0), FrameResult::notDrawn);

    auto noTextures = Document::createEmpty(QStringLiteral("Bare"), 4, 3, ColorMode::rgb8);
    renderer.setDocument(noTextures);
    EXPECT_EQ(renderer.draw(drawable, 1.0), FrameResult::notDrawn);
    renderer.setDocument(document);

    // Nothing was composited and the clock never started.
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(lone.lastFrameTime(), 0.0);
    EXPECT_EQ(renderer.lastFrameTime(), 0.0);

    // A closed document is let go: later frames draw nothing.
    document.reset();
    layer.reset();
    EXPECT_EQ(renderer.document(), nullptr);
    EXPECT_EQ(renderer.draw(drawable, 1.0), FrameResult::notDrawn);
}

// A frame composites what the view shows; the full composite waits for a reader.
TEST_F(RendererTest, AFrameShowsTheViewAndAsksForTheThumbnails) {
    ASSERT_EQ(renderer.draw(drawable, 1.0), FrameResult::drawn);
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(composite(), kClear);
    EXPECT_TRUE(document->thumbnailManager().isCompositeRefreshPending());
    EXPECT_EQ(renderer.viewportSize(), QSizeF(64, 48));
    // The 16 x 12 canvas at zoom 1 is centred in the 64 x 48 drawable.
    EXPECT_EQ(drawablePixel(*drawable, 24, 18), (Bgra{0, 0, 255, 255}));

    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_FALSE(document->needsCompositing());
    EXPECT_EQ(document->compositedTreeHash(), compositingHash(document->rootNodes()));
    EXPECT_EQ(composite(), kRed);
}

// One renderer composites for several documents. Two documents opened from one file hash
// alike, so whether a composite is current is known by each document, not by the renderer:
// hiding the same layer in each, one after the other, composites each again.
TEST_F(RendererTest, ACopyWhoseTreeHashesLikeTheLastCompositedIsStillComposited) {
    std::shared_ptr<Document> copy = makeDocument(*context, ColorMode::rgb8, 16, 12);
    ASSERT_NE(copy, nullptr);
    auto copyLayer =
        std::make_shared<Layer>(layer->id(), layer->name(),
                                testing::makeLayerTexture(*context, *copy, kRed));
    copy->setRootNodes({copyLayer});
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    ASSERT_TRUE(renderer.compositeIfNeeded(*copy));

    layer->setIsVisible(false);
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kClear);
    copyLayer->setIsVisible(false);
    ASSERT_TRUE(renderer.compositeIfNeeded(*copy));
    EXPECT_EQ(readPixel(*copy->compositedTexture(), 0, 0), kClear);

    // The reader's compositor makes the same decision from the document alone.
    copyLayer->setIsVisible(true);
    ASSERT_FALSE(copy->needsCompositing());
    copy->setCompositor(&compositeDocumentForReading);
    ASSERT_TRUE(copy->compositeForReading());
    EXPECT_EQ(readPixel(*copy->compositedTexture(), 0, 0), kRed);
}

// Changes of properties and of recorded pixels show on the next frame, without the flag and
// without a full composite.
TEST_F(RendererTest, ChangesShowOnTheNextFrameAtTheCostOfTheView) {
    ASSERT_EQ(renderer.draw(drawable, 1.0), FrameResult::drawn);
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    const Bgra red = drawablePixel(*drawable, 24, 18);
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::optional<Bgra> shown;  // none: anything but red
    };
    const std::vector<Case> cases = {
        {"opacity", [&] { layer->setOpacity(0.0f); }, std::nullopt},
        {"opacity back", [&] { layer->setOpacity(1.0f); }, red},
        // Writers record what they change (the device's passes do); the frame follows that.
        {"pixels",
         [&] {
             paintLayer(kBlue);
             layer->texture()->markChanged();
         },
         Bgra{255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        ASSERT_FALSE(document->needsCompositing());
        EXPECT_EQ(renderer.draw(drawable, 1.0), FrameResult::drawn);
        if (c.shown)
            EXPECT_EQ(drawablePixel(*drawable, 24, 18), *c.shown);
        else
            EXPECT_NE(drawablePixel(*drawable, 24, 18), red);
        EXPECT_EQ(composite(), kRed);
        EXPECT_EQ(renderer.draw(drawable, 1.0), FrameResult::unchanged);
    }
    // A reader's request brings the full composite up to date.
    document->setNeedsCompositing(true);
    EXPECT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kBlue);
}

TEST_F(RendererTest, CompositeIfNeededLeavesACurrentCompositeAlone) {
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    // Stand-in pixels that only a new composite would replace.
    testing::fillTexture(*document->compositedTexture(),
                         [](std::int64_t, std::int64_t) { return kBlue; });
    EXPECT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kBlue);
    layer->setBlendMode(BlendMode::screen);
    EXPECT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kRed);

    auto bare = Document::createEmpty(QStringLiteral("Bare"), 4, 3, ColorMode::rgb8);
    EXPECT_FALSE(renderer.compositeIfNeeded(*bare));
}

TEST_F(RendererTest, ACompositeThatCannotRunKeepsThePreviousPictureAndTheFlag) {
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    paintLayer(kBlue);
    document->setNeedsCompositing(true);

    context->device->failNextCommandBuffer();
    EXPECT_FALSE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kRed);
    EXPECT_TRUE(document->needsCompositing());

    EXPECT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kBlue);
    EXPECT_FALSE(document->needsCompositing());
}

TEST_F(RendererTest, AGroupWhoseTemporaryCannotBeMadeKeepsThePreviousPictureUntilItCan) {
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    auto folder = testing::makeFolder({makeColorLayer(*context, *document, kBlue)}, 0.5f);
    // Only the hash tells of the change; a failed composite must still be tried again.
    document->setRootNodes({layer, folder});
    document->setNeedsCompositing(false);

    context->device->failNextTextureCreation();
    EXPECT_FALSE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kRed);
    EXPECT_TRUE(document->needsCompositing());

    EXPECT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_FALSE(document->needsCompositing());
    EXPECT_NE(composite(), kRed);
}

TEST_F(RendererTest, CompositesWithoutTheNeutralMaskStillComeOutRight) {
    context->device->failNextTextureCreation();
    ASSERT_TRUE(renderer.compositeIfNeeded(*document));
    EXPECT_EQ(composite(), kRed);
}

TEST_F(RendererTest, TheSelectionClockAdvancesWithFramesThatGetPastTheirPreconditions) {
    renderer.draw(drawable, 1.0);
    EXPECT_EQ(renderer.lastFrameTime(), 100.0);
    EXPECT_EQ(renderer.selectionAnimationOffset(), 0.0f);

    now = 100.5;
    renderer.draw(drawable, 1.0);
    EXPECT_FLOAT_EQ(renderer.selectionAnimationOffset(), 10.0f);
    EXPECT_FLOAT_EQ(renderer.selectionOverlayLayer().selectionAnimationOffset(), 10.0f);

    // Early returns leave the clock alone; the next full frame advances by the whole gap.
    now = 101.0;
    renderer.draw(nullptr, 1.0);
    EXPECT_EQ(renderer.lastFrameTime(), 100.5);
    now = 101.25;
    renderer.draw(drawable, 1.0);
    EXPECT_FLOAT_EQ(renderer.selectionAnimationOffset(), 25.0f);

    // Passing 8000 by half a unit comes back to 0.5, the same phase of the 8-unit pattern.
    renderer.setSelectionAnimationOffset(7999.5f);
    now += 0.05;
    renderer.draw(drawable, 1.0);
    EXPECT_NEAR(renderer.selectionAnimationOffset(), 0.5f, 1e-3f);
}

TEST_F(RendererTest, FramesWhoseInputsDidNotChangeKeepTheDrawable) {
    auto overlay = std::make_shared<DragPathOverlayLayer>(*context);
    renderer.setToolOverlayLayers({overlay});
    auto otherDrawable = makeDrawable(*context);
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool redraws = true;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"viewport offset",
         [&] {
             document->setViewportOffset({3, 0});
         }},
        {"zoom", [&] { document->setCustomZoomLevel(2.0); }},
        {"channel visibility",
         [&] {
             document->setChannelVisibility({1, 0, 1});
         }},
        // The flag is the full composite's; the frame shows what the layers hold.
        {"compositing flag", [&] { document->setNeedsCompositing(true); }, false},
        {"tree property", [&] { layer->setOpacity(0.5f); }},
        {"overlay state",
         [&] {
             overlay->setLassoScreenPoints({{{1, 1}, {30, 20}}});
         }},
        {"overlay list", [&] { renderer.setToolOverlayLayers({}); }},
        {"document", [&] { renderer.setDocument(document); }},
        {"canvas size", [&] { document->setCanvasWidth(15); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_NE(renderer.draw(drawable, 1.0), FrameResult::notDrawn);
        ASSERT_EQ(renderer.draw(drawable, 1.0), FrameResult::unchanged);
        c.apply();
        EXPECT_EQ(renderer.draw(drawable, 1.0),
                  c.redraws ? FrameResult::drawn : FrameResult::unchanged);
    }
    EXPECT_EQ(renderer.draw(otherDrawable, 1.0), FrameResult::drawn);
    EXPECT_EQ(renderer.draw(otherDrawable, 2.0), FrameResult::drawn);
    EXPECT_EQ(renderer.draw(otherDrawable, 2.0), FrameResult::unchanged);

    // The marching ants move on every frame.
    auto selection = Selection::create(15, 12, *context);
    selection->selectRect(2, 2, 5, 5, 0, *context);
    document->setSelection(selection);
    for (int frame = 0; frame < 3; ++frame) {
        now += 0.02;
        EXPECT_EQ(renderer.draw(otherDrawable, 2.0), FrameResult::drawn);
    }
}

TEST(RendererDeathTest, AMissingRenderFunctionStopsConstruction) {
    const std::string_view missing[] = {"pixelGridFragmentShader"};
    auto device = std::make_shared<gpu::Device>(std::size_t{64} << 20);
    auto context = gpu::GpuContext::create(device, device->makeCommandQueue(),
                                           gpu::Library::makeDefaultWithout(missing));
    EXPECT_DEATH(CanvasRenderer renderer(*context),
                 "Failed to find fragment function: pixelGridFragmentShader");
}

}  // namespace
}  // namespace velvik
