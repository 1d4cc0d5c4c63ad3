/*
 * Checks the two commands that make the canvas smaller: cropping to a selected or given rectangle,
 * and trimming a plain border. Both cut the layers to one rectangle and leave one undo step. The
 * crop tests start from a selection or call cropCanvas directly. The trim tests paint the
 * composited image by hand, as that is where trim looks for the border, and then check the layers.
 * CanvasState captures taken along the way show whether undo, redo, a refusal or a failure left
 * the document as required.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ResizeCommandsTestSupport.h"
#include "commands/CropCommands.h"
#include "commands/CropOperation.h"

namespace velvik {
namespace {

using testing::resize::consistent;
using testing::resize::CanvasState;
using testing::resize::failEachTextureCreation;
using testing::resize::hasEmptySelection;
using testing::resize::makePatternDocument;
using testing::resize::regionBytes;
using testing::resize::ResizeCommandsTest;
using testing::resize::samePixels;
using testing::resize::untouched;

class CropTest : public ResizeCommandsTest {
protected:
    // The canvas is 9 x 7, and the rectangle is meant to fit it. The selection is checked with
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that has a result.
    std::shared_ptr<Document> selectedDocument(std::int64_t x, std::int64_t y, std::int64_t w,
                                               std::int64_t h) {
        auto document = makePatternDocument(9, 7, ColorMode::rgb8, *context_);
        document->setSelection(Selection::create(9, 7, *context_));
        EXPECT_TRUE(document->selection()->selectRect(x, y, w, h, 0, *context_));
        return document;
    }
};

TEST_F(CropTest, CropsEveryLayerAndMaskToTheSelectedRectangle) {
    // Columns 2 to 5 and rows 1 to 3 survive. No side of the rectangle touches the canvas edge, so
    // a mistake on any side shows up.
    auto document = selectedDocument(2, 1, 4, 3);
    document->setZoomLevelIndex(16);
    document->setViewportOffset({5, 6});
    const CanvasState before = CanvasState::of(*document);

    ASSERT_TRUE(cropToSelection(*document, *context_));
    EXPECT_EQ(document->canvasWidth(), 4);
    EXPECT_EQ(document->canvasHeight(), 3);
    EXPECT_TRUE(consistent(*document));
    EXPECT_TRUE(hasEmptySelection(*document));
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Crop");
    EXPECT_EQ(document->zoomLevelIndex(), 16);
    EXPECT_EQ(document->viewportOffset(), QPointF(5, 6));

    // New pixel (i, j) is old pixel (2 + i, 1 + j), in layers and masks alike; masks are new
    // objects that keep their enabled flags.
    const CanvasState after = CanvasState::of(*document);
    ASSERT_EQ(after.layers.size(), before.layers.size());
    for (std::size_t i = 0; i < after.layers.size(); ++i) {
        const testing::resize::LayerState& old = before.layers[i];
        const testing::resize::LayerState& cut = after.layers[i];
        // Asserted before the optionals are read, here and for the mask below: a layer that lost
        // its texture would otherwise be dereferenced while empty.
        ASSERT_EQ(cut.texture.has_value(), old.texture.has_value()) << i;
        if (old.texture) {
            EXPECT_EQ(cut.texture->bytes, regionBytes(*old.texture, 2, 1, 4, 3)) << i;
        }
        ASSERT_EQ(cut.mask.has_value(), old.mask.has_value()) << i;
        if (old.mask) {
            EXPECT_EQ(cut.mask->bytes, regionBytes(*old.mask, 2, 1, 4, 3)) << i;
            EXPECT_EQ(cut.maskEnabled, old.maskEnabled) << i;
            EXPECT_NE(cut.maskID, old.maskID) << i;
        }
    }

    document->undo();
    // samePixels has to leave the selection out of the comparison: undo brings back the pixels of
    // layers and masks, but gives an empty selection in place of the 4 x 3 one.
    EXPECT_TRUE(samePixels(CanvasState::of(*document), before));
    EXPECT_TRUE(hasEmptySelection(*document)) << "the old selection is not restored";
    EXPECT_TRUE(consistent(*document));
    document->redo();
    EXPECT_TRUE(samePixels(CanvasState::of(*document), after));
    EXPECT_TRUE(hasEmptySelection(*document));
    document->undo();
    EXPECT_TRUE(samePixels(CanvasState::of(*document), before));
}

TEST_F(CropTest, SelectionsWithNothingToCutChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(Document&, const gpu::GpuContext&)> select;
    };
    const Case cases[] = {
        {"no selection", [](Document& d, const gpu::GpuContext&) { d.setSelection(nullptr); }},
        {"nothing selected", [](Document&, const gpu::GpuContext&) {}},
        {"select all", [](Document& d, const gpu::GpuContext& c) { d.selection()->selectAll(c); }},
        {"rectangle over the whole canvas",
         [](Document& d, const gpu::GpuContext& c) {
             // Reaches from -2 to 18 in both directions, past the 5 x 4 canvas on all sides.
             // Clipped to the canvas it selects everything, so a crop would cut nothing.
             d.selection()->selectRect(-2, -2, 20, 20, 0, c);
         }},
    };
    for (const Case& c : cases) {
        auto document = makePatternDocument(5, 4, ColorMode::grayscale8, *context_);
        document->setSelection(Selection::create(5, 4, *context_));
        c.select(*document, *context_);
        const CanvasState before = CanvasState::of(*document);
        EXPECT_FALSE(cropToSelection(*document, *context_)) << c.what;
        EXPECT_TRUE(untouched(CanvasState::of(*document), before)) << c.what;
        EXPECT_TRUE(document->undoStack().operations().empty()) << c.what;
        EXPECT_FALSE(document->isDirty()) << c.what;
    }
}

TEST_F(CropTest, RefusesRectanglesOutsideTheCanvas) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // For a 9 x 7 canvas these are negative origins, empty sizes, ends past the edge such as 8 + 2
    // = 10, and an origin on the edge. In the kMax rows x + width does not fit a 64-bit integer,
    // so the range check must not depend on that sum.
    const std::int64_t rects[][4] =
        {
            {-1, 0, 2, 2},   {0, -1, 2, 2},   {0, 0, 0, 2}, {0, 0, 2, 0},
            {8, 0, 2, 2},    {0, 6, 2, 2},    {9, 0, 1, 1}, {0, 0, 10, 7},
            {kMax, 0, 1, 1}, {1, 1, kMax, 1}, {0, 0, 9, 7},  // the whole canvas: nothing to do
        };
    auto document = makePatternDocument(9, 7, ColorMode::rgb16, *context_);
    const CanvasState before = CanvasState::of(*document);
    for (const auto& r : rects) {
        EXPECT_FALSE(cropCanvas(*document, r[0], r[1], r[2], r[3], "Crop", *context_))
            << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    }
    EXPECT_TRUE(untouched(CanvasState::of(*document), before));
    EXPECT_TRUE(document->undoStack().operations().empty());
}

// Fails each texture the crop, its undo and its redo make in turn: every failure leaves the
// document as it was, never with layers of two sizes.
TEST_F(CropTest, FailureAtAnyTextureLeavesTheDocumentUnchanged) {
    auto document = selectedDocument(1, 2, 3, 4);
    const CanvasState original = CanvasState::of(*document);
    const std::int64_t failures = failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        QString message;
        if (cropToSelection(*document, *context_, &message))
            return true;
        EXPECT_TRUE(untouched(CanvasState::of(*document), original)) << k;
        EXPECT_TRUE(document->undoStack().operations().empty()) << k;
        return false;
    });
    EXPECT_GT(failures, 0);
    // The last texture is the new selection's: without it the crop stands, with no selection.
    EXPECT_EQ(document->selection(), nullptr);
    EXPECT_TRUE(consistent(*document));
    const CanvasState cropped = CanvasState::of(*document);

    failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        const CanvasState current = CanvasState::of(*document);
        document->undo();
        // A round can end in three ways. Width 9 with a selection means that the undo went
        // through. Width 3 means that it failed and the crop still stands. Width 9 without a
        // selection means that the canvas is back and the selection's texture failed.
        if (document->canvasWidth() == 9 && document->selection())
            return true;
        if (document->canvasWidth() == 3) {
            EXPECT_TRUE(untouched(CanvasState::of(*document), current)) << k;
        } else {
            EXPECT_EQ(document->selection(), nullptr) << k;
        }
        // With no failure armed, the redo must reach the cropped pixels from either of the
        // incomplete states above.
        context_->device->failNextTextureCreation(-1);
        document->redo();
        EXPECT_TRUE(samePixels(CanvasState::of(*document), cropped)) << k;
        return false;
    });
    EXPECT_TRUE(samePixels(CanvasState::of(*document), original));
    EXPECT_TRUE(consistent(*document));
}

TEST_F(CropTest, MemoryCostCountsFourSnapshotsOfAMaskedLayer) {
    // A single layer with both a texture and a mask gives one entry in each of the four lists:
    // layer and mask, before and after.
    auto document = Document::createEmpty("One", 6, 4, ColorMode::rgb8);
    auto layer =
        std::make_shared<Layer>(QUuid::createUuid(), "Layer",
                                testing::resize::patternLayerTexture(*document, 1, *context_));
    layer->setMask(testing::resize::patternMask(*document, true, *context_));
    document->setRootNodes({layer});
    ASSERT_TRUE(document->createDisplayTextures(*context_));
    ASSERT_TRUE(cropCanvas(*document, 1, 1, 3, 2, "Crop", *context_));

    const auto& operation =
        dynamic_cast<const CropOperation&>(*document->undoStack().operations().back());
    const CanvasChangeRecord& record = operation.record();
    ASSERT_TRUE(document->undo());  // captures the after side
    std::int64_t stored = 0;
    for (const LayerSnapshotList* list :
         {&record.beforeSnapshots, &record.afterSnapshots, &record.beforeMaskSnapshots,
          &record.afterMaskSnapshots}) {
        ASSERT_EQ(list->size(), 1u);
        list->front().snapshot->waitUntilCompressed();
        stored += list->front().snapshot->memorySize();
    }
    EXPECT_EQ(operation.memoryCost(), stored);
}

class TrimTest : public ResizeCommandsTest {
protected:
    // A one-layer 6x5 document whose composited image is colorAt(x, y) (opaque RGBA8).
    template <class ColorAt>
    std::shared_ptr<Document> compositedDocument(const ColorAt& colorAt) {
        auto document = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
        // Only the composited image is painted; the layer keeps its own pattern. Trim has to find
        // the border in the one and cut the other, and the different contents let the test tell
        // them apart.
        gpu::Texture& composited = *document->compositedTexture();
        for (std::int64_t y = 0; y < 5; ++y) {
            for (std::int64_t x = 0; x < 6; ++x) {
                const std::array<std::uint8_t, 4> rgba = colorAt(x, y);
                std::memcpy(composited.deviceRow(y) + 4 * x, rgba.data(), 4);
            }
        }
        return document;
    }
};

constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kBlack = {0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kRed = {255, 0, 0, 255};

TEST_F(TrimTest, CutsTheBorderOfTheWinningEdgeColour) {
    struct Case {
        const char* what;
        std::function<std::array<std::uint8_t, 4>(std::int64_t, std::int64_t)> colorAt;
        std::optional<gpu::PixelRect> expected;  // none: nothing trimmed
    };
    const Case cases[] = {
        {"red square inside white",
         [](std::int64_t x, std::int64_t y) {
             // Columns 0, 1, 4 and 5 and rows 0 and 4 are white throughout, so columns 2 to 3 and
             // rows 1 to 3 are left.
             return x >= 2 && x < 4 && y >= 1 && y < 4 ? kRed : kWhite;
         },
         gpu::PixelRect{2, 1, 2, 3}},
        {"plain white", [](std::int64_t, std::int64_t) { return kWhite; }, std::nullopt},
        {"content touching every edge",
         [](std::int64_t x, std::int64_t y) { return (x + y) % 2 ? kRed : kWhite; }, std::nullopt},
        {"uniform edges of two colours, equally many",
         [](std::int64_t x, std::int64_t y) {
             // The top row is white and the bottom row black. The side columns are white but end
             // in a black pixel, so they are not uniform. That leaves one edge against one, and a
             // tie trims nothing.
             return y == 4 ? kBlack : x == 2 && y == 2 ? kRed : kWhite;
         },
         std::nullopt},
        {"three white edges beat one black",
         [](std::int64_t x, std::int64_t y) {
             // Row 0 and columns 0 and 5 are all white and go. Row 4 is black from column 1 to 4,
             // which keeps that row and stops the side cuts at columns 1 and 4. The red pixel
             // stops the cut from the top at row 1. Columns 1 to 4 and rows 1 to 4 are left.
             return y == 4 && x > 0 && x < 5 ? kBlack : x == 3 && y == 1 ? kRed : kWhite;
         },
         gpu::PixelRect{1, 1, 4, 4}},
    };
    for (const Case& c : cases) {
        auto document = compositedDocument(c.colorAt);
        const CanvasState before = CanvasState::of(*document);
        const bool trimmed = trim(*document, *context_);
        // An assertion, because the code below compares with the expected rectangle; a wrong
        // answer has to end the test first.
        ASSERT_EQ(trimmed, c.expected.has_value()) << c.what;
        if (!c.expected) {
            EXPECT_TRUE(untouched(CanvasState::of(*document), before)) << c.what;
            EXPECT_TRUE(document->undoStack().operations().empty()) << c.what;
            continue;
        }
        EXPECT_EQ(document->canvasWidth(), c.expected->width) << c.what;
        EXPECT_EQ(document->canvasHeight(), c.expected->height) << c.what;
        EXPECT_TRUE(consistent(*document));
        EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Trim");
        const CanvasState after = CanvasState::of(*document);
        EXPECT_EQ(after.layers[0].texture->bytes,
                  regionBytes(*before.layers[0].texture, c.expected->x, c.expected->y,
                              c.expected->width, c.expected->height))
            << c.what;

        // The result, composited again, is one colour: nothing more to trim.
        const std::int64_t pixels = c.expected->width * c.expected->height;
        // The test runs no compositing, so the new, smaller image is painted by hand. The pixels
        // are written as one run, which takes the rows to follow each other without gaps.
        for (std::int64_t i = 0; i < pixels; ++i)
            std::memcpy(document->compositedTexture()->deviceData() + 4 * i, kRed.data(), 4);
        EXPECT_FALSE(trim(*document, *context_)) << c.what;

        // The refused trim above added no undo step, so this takes back the first trim.
        document->undo();
        EXPECT_TRUE(samePixels(CanvasState::of(*document), before)) << c.what;
        document->redo();
        EXPECT_TRUE(samePixels(CanvasState::of(*document), after)) << c.what;
    }
}

TEST_F(TrimTest, NothingToTrimWithoutACompositedImage) {
    // createDisplayTextures is not called here, so there is no composited texture, and trim has to
    // notice that before it reads a pixel.
    auto document = Document::createEmpty("Bare", 4, 3, ColorMode::rgb8);
    EXPECT_FALSE(trim(*document, *context_));
    EXPECT_TRUE(document->undoStack().operations().empty());
}

}  // namespace
}  // namespace velvik
