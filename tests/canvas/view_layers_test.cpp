/*
 * Draws a 16 x 12 document into a 64 x 48 drawable and compares single drawable pixels with the
 * document's colours, the background, the checkerboard or the selection dashes. The tests first
 * change the document or the view, then call drawFrame, and only then read pixels with at, since a
 * reading reflects the last frame drawn. Whether a layer draws at all is also asked directly
 * through shouldRender, with hand-made uniforms and no frame. Layers are picked by their position
 * in the renderer's list, so these checks rest on the drawing order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CanvasFrameFixture.h"
#include "canvas/BackgroundLayer.h"
#include "canvas/CheckerboardLayer.h"
#include "canvas/DocumentLayer.h"
#include "canvas/PixelGridLayer.h"
#include "canvas/SelectionOverlayLayer.h"

namespace velvik {
namespace {

using testing::Bgra;
using testing::isDash;
using testing::kBackground;

// Adds nothing to the frame fixture; TEST_F takes the suite's name from the class it is given.
class ViewLayersTest : public testing::CanvasFrameTest {};

// Other tests here index layers() by number (3 for the pixel grid, 4 for the selection overlay),
// so a new or moved layer means changing those indices too.
TEST_F(ViewLayersTest, TheFiveLayersAreDrawnInTheirOrder) {
    std::vector<QString> names;
    for (const auto& layer : renderer.layers())
        names.push_back(layer->name());
    EXPECT_EQ(names, (std::vector<QString>{"Background", "Checkerboard", "Document", "Pixel Grid",
                                           "Selection Overlay"}));
    // Compares addresses: the accessor must give the very object that is drawn last, not an equal
    // one.
    EXPECT_EQ(renderer.layers().back().get(), &renderer.selectionOverlayLayer());
}

TEST_F(ViewLayersTest, TheCanvasIsPlacedAsTheViewMapsDocumentPoints) {
    struct Probe {
        std::int64_t x, y;
        std::optional<std::pair<std::int64_t, std::int64_t>> documentPixel;  // none: background
    };
    struct Case {
        const char* view;
        double zoom, scaleFactor;
        QPointF offset;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        // 32 x 24 drawable pixels, centred: origin (16, 12).
        {"zoom 2",
         2,
         1,
         {0, 0},
         {{16, 12, {{0, 0}}},
          {17, 13, {{0, 0}}},
          {18, 12, {{1, 0}}},
          {47, 35, {{15, 11}}},
          {15, 12, {}},
          {16, 11, {}},
          {48, 35, {}}}},
        // The same view on a display of scale factor 2.
        {"zoom 1 at scale 2",
         1,
         2,
         {0, 0},
         {{16, 12, {{0, 0}}}, {47, 35, {{15, 11}}}, {15, 20, {}}}},
        // Larger than the view: the origin is 0 and the offset is the point at the origin.
        {"zoom 8 scrolled",
         8,
         1,
         {3, 2},
         {{0, 0, {{3, 2}}}, {8, 8, {{4, 3}}}, {63, 47, {{10, 7}}}}},
        {"zoom 8 scrolled before the canvas",
         8,
         1,
         {-2, -1},
         {{0, 0, {}}, {15, 20, {}}, {16, 8, {{0, 0}}}, {31, 15, {{1, 0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        // A drawable pixel shows document point offset + (pixel - origin) / (zoom * scale),
        // rounded down. At zoom 8 with offset (3, 2), pixel 63, 47 gives 3 + 7.875 and 2 + 5.875,
        // so document pixel (10, 7). With offset (-2, -1) the canvas starts at drawable (16, 8),
        // and what lies before it is background.
        drawFrame(c.zoom, c.scaleFactor, c.offset);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE("drawable pixel " + std::to_string(probe.x) + ", " +
                         std::to_string(probe.y));
            const Bgra expected = probe.documentPixel ? documentColor(probe.documentPixel->first,
                                                                      probe.documentPixel->second)
                                                      : kBackground;
            EXPECT_EQ(at(probe.x, probe.y), expected);
        }
    }
}

TEST_F(ViewLayersTest, TheCheckerboardShowsThroughTransparencyOnlyOnTheCanvas) {
    // Without layers the composite is transparent, so the checkerboard is what remains visible on
    // the canvas.
    document->setRootNodes({});
    drawFrame(2);
    // Squares of 8 view points from the canvas corner at (16, 12), light first.
    const Bgra light{255, 255, 255, 255}, dark{204, 204, 204, 255};
    EXPECT_EQ(at(16, 12), light);
    EXPECT_EQ(at(24, 12), dark);
    EXPECT_EQ(at(16, 20), dark);
    EXPECT_EQ(at(24, 20), light);
    // One pixel left of the canvas and one pixel right of it: the squares must stop exactly at its
    // edges.
    EXPECT_EQ(at(15, 12), kBackground);
    EXPECT_EQ(at(48, 35), kBackground);
}

TEST_F(ViewLayersTest, ThePixelGridShowsFromFortyDrawablePixelsPerDocumentPixel) {
    // The cast to a reference throws if layer 3 is of another type, so a changed order fails here
    // instead of testing the wrong layer.
    const PixelGridLayer& grid = dynamic_cast<const PixelGridLayer&>(*renderer.layers()[3]);
    struct Case {
        double zoom, scaleFactor;
        bool shown;
    };
    // The product of zoom and scale decides, and 40 itself counts as shown: 20 * 2 = 40 is in, 16
    // * 2 = 32 and 39.99 are out.
    for (const Case& c : {Case{20, 2, true}, Case{16, 2, false}, Case{32, 1, false},
                          Case{40, 1, true}, Case{39.99, 1, false}}) {
        SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " at scale " +
                     std::to_string(c.scaleFactor));
        gpu::CanvasViewUniforms uniforms;
        uniforms.zoom = c.zoom;
        uniforms.scaleFactor = c.scaleFactor;
        EXPECT_EQ(grid.shouldRender(uniforms, nullptr), c.shown);
    }

    // At zoom 40 document pixel 0 covers drawable columns and rows 0 to 39; the border before
    // pixel 1 is column (and row) 40.
    drawFrame(40);
    // Column 39 is the last of document pixel 0 and keeps its colour; 41 is already plain again,
    // so the line is one drawable pixel wide.
    EXPECT_EQ(at(39, 10), documentColor(0, 0));
    EXPECT_NE(at(40, 10), documentColor(1, 0));
    EXPECT_NE(at(10, 40), documentColor(0, 1));
    EXPECT_EQ(at(41, 41), documentColor(1, 1));
    drawFrame(32);
    // Column 32 is the first of document pixel 1 at this zoom, just where a grid line would fall
    // if one were drawn.
    EXPECT_EQ(at(32, 10), documentColor(1, 0));
}

TEST_F(ViewLayersTest, HiddenChannelsAreLeftOutWithoutRecompositing) {
    drawFrame(2);
    // The generation grows when the view is composited again, so an equal value after each change
    // shows that the channels are masked at drawing time.
    const std::uint64_t views = renderer.viewCompositor().generation();
    const Bgra color = documentColor(3, 2);
    struct Case {
        ChannelVisibility visibility;
        Bgra expected;
    };
    // A hidden channel becomes 0 while two remain, a single visible channel is shown as grey, and
    // with none the canvas is opaque black.
    for (const Case& c : {
             Case{{1, 1, 1}, color},
             Case{{1, 1, 0}, {0, color.g, color.r, 255}},
             Case{{0, 1, 0}, {color.g, color.g, color.g, 255}},
             Case{{0, 0, 0}, {0, 0, 0, 255}},
         }) {
        SCOPED_TRACE("visibility " + std::to_string(c.visibility.red) +
                     std::to_string(c.visibility.green) + std::to_string(c.visibility.blue));
        document->setChannelVisibility(c.visibility);
        drawFrame(2);
        // Document pixel (3, 2) at zoom 2 starts 6 across and 4 down from the canvas corner at
        // (16, 12).
        EXPECT_EQ(at(16 + 6, 12 + 4), c.expected);
        EXPECT_EQ(renderer.viewCompositor().generation(), views);
    }
}

TEST_F(ViewLayersTest, TheSelectionOutlineShowsOnlyWhileThereIsASelection) {
    auto selection = Selection::create(16, 12, *context);
    document->setSelection(selection);
    // Zoom 4 fills the drawable; the rectangle (2, 2, 4, 3) covers drawable [8, 24) x [8, 20).
    ASSERT_TRUE(selection->selectRect(2, 2, 4, 3, 0, *context));
    // Only the flag is cleared; the rectangle stays in the mask, as the outline drawn below after
    // setting the flag again shows.
    selection->setHasSelection(false);
    drawFrame(4);
    EXPECT_EQ(at(8, 8), documentColor(2, 2));

    selection->setHasSelection(true);
    drawFrame(4);
    // Two opposite corners, then a point on the top edge and one on the left. The last covered
    // pixel is (23, 19) because the ranges exclude their ends.
    for (auto [x, y] : {std::pair{8, 8}, {23, 19}, {15, 8}, {8, 13}})
        EXPECT_TRUE(isDash(at(x, y))) << x << ", " << y << ": " << at(x, y);
    // The inside keeps its colour, and so do the pixels just left and right of the rectangle: the
    // outline lies within the selected pixels.
    EXPECT_EQ(at(12, 12), documentColor(3, 3));
    EXPECT_EQ(at(7, 8), documentColor(1, 2));
    EXPECT_EQ(at(24, 8), documentColor(6, 2));
}

TEST_F(ViewLayersTest, EachLayerAsksToDrawOnlyWithWhatItShows) {
    gpu::CanvasViewUniforms uniforms;
    const auto& layers = renderer.layers();
    auto bare = Document::createEmpty(QStringLiteral("Bare"), 16, 12, ColorMode::rgb8);
    // Background, checkerboard, document, selection: without a document, with one that has no
    // composited texture or selection, and with a full one.
    EXPECT_TRUE(layers[0]->shouldRender(uniforms, nullptr));
    EXPECT_FALSE(layers[1]->shouldRender(uniforms, nullptr));
    EXPECT_TRUE(layers[1]->shouldRender(uniforms, bare.get()));
    EXPECT_FALSE(layers[2]->shouldRender(uniforms, bare.get()));
    EXPECT_TRUE(layers[2]->shouldRender(uniforms, document.get()));
    EXPECT_FALSE(layers[4]->shouldRender(uniforms, document.get()));
    auto selection = Selection::create(16, 12, *context);
    document->setSelection(selection);
    // A newly created selection selects nothing yet, so having a selection object is not enough
    // for the overlay to draw.
    EXPECT_FALSE(layers[4]->shouldRender(uniforms, document.get()));
    selection->selectAll(*context);
    EXPECT_TRUE(layers[4]->shouldRender(uniforms, document.get()));
}

}  // namespace
}  // namespace velvik
