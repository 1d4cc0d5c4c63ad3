// The history of the commands that replace every layer texture: the "before" side keeps the
// replaced textures themselves, the "after" side is captured by the first undo from the
// textures it replaces. Both must give back exactly the recorded bytes, round after round,
// whatever was edited and undone in between.

// oneTBB before Qt: Qt's emit macro would break oneTBB's headers.
#include "engine/BackgroundCompressor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ResizeCommandsTestSupport.h"
#include "commands/PixelCommands.h"

namespace velvik {
namespace {

using testing::resize::CanvasState;
using testing::resize::failEachTextureCreation;
using testing::resize::makePatternDocument;
using testing::resize::samePixels;
using testing::resize::WholeTextureCommand;
using testing::resize::wholeTextureCommands;

// Each test runs on a device that frees released textures at once (these small ones are not
// kept) and on one that keeps every released texture, so that new textures made for
// overwriting start with the pixels of earlier ones, and any pixel a command or a step leaves
// unwritten shows.
class WholeTextureHistoryTest : public ::testing::TestWithParam<bool> {
protected:
    static gpu::MemoryKeeping keeping() {
        gpu::MemoryKeeping keeping;
        if (GetParam())
            keeping.minBytes = 1;
        return keeping;
    }

    std::unique_ptr<gpu::GpuContext> context_ = testing::resize::makeTestContext(keeping());
};

INSTANTIATE_TEST_SUITE_P(ReleasedTextures, WholeTextureHistoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Kept" : "Freed";
                         });

void waitForCompression() {
    BackgroundCompressor::shared().waitUntilIdle();
}

TEST_P(WholeTextureHistoryTest, BothSidesComeBackExactlyRoundAfterRound) {
    for (const WholeTextureCommand& c : wholeTextureCommands()) {
        SCOPED_TRACE(c.what);
        auto document = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
        const CanvasState original = CanvasState::of(*document);
        const gpu::Texture* replaced =
            Document::allLayers(document->rootNodes()).front()->texture().get();
        ASSERT_TRUE(c.run(*document, *context_));
        const CanvasState changed = CanvasState::of(*document);
        EXPECT_NE(Document::allLayers(document->rootNodes()).front()->texture().get(), replaced);

        // An edit made and undone after the command leaves the after side as it was.
        invert(*document, *context_);
        ASSERT_TRUE(document->undo().ok());
        EXPECT_TRUE(samePixels(CanvasState::of(*document), changed));

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            // Odd rounds step over snapshots still raw, even ones over compressed ones.
            if (round % 2 == 0)
                waitForCompression();
            ASSERT_TRUE(document->undo().ok());
            EXPECT_TRUE(samePixels(CanvasState::of(*document), original));
            if (round % 2 == 0)
                waitForCompression();
            ASSERT_TRUE(document->redo().ok());
            EXPECT_TRUE(samePixels(CanvasState::of(*document), changed));
            // An edit on the redone side is a new branch; its undo gives the side back.
            invert(*document, *context_);
            EXPECT_FALSE(samePixels(CanvasState::of(*document), changed));
            ASSERT_TRUE(document->undo().ok());
            EXPECT_TRUE(samePixels(CanvasState::of(*document), changed));
            ASSERT_TRUE(document->redo().ok());  // the invert again
            ASSERT_TRUE(document->undo().ok());
        }
    }
}

// The memory a command's new textures may take over holds other pixels (those of a document
// that went through the same command, overwritten with a marker): none of them shows, in the
// command's result, its display textures or the sides its undo and redo bring back.
TEST_P(WholeTextureHistoryTest, NewTexturesShowNothingOfTheMemoryTheyTakeOver) {
    const std::unique_ptr<gpu::GpuContext> reference = testing::resize::makeTestContext();
    const auto mark = [](gpu::Texture& texture) {
        std::memset(texture.deviceData(), 0x5A, texture.byteSize());
    };
    // Documents made alike differ in their ids only.
    const auto sameLayerPixels = [](const CanvasState& a, const CanvasState& b) {
        bool same = a.layers.size() == b.layers.size();
        for (std::size_t i = 0; same && i < a.layers.size(); ++i) {
            same = samePixels(a.layers[i].texture, b.layers[i].texture) &&
                   samePixels(a.layers[i].mask, b.layers[i].mask);
        }
        return same;
    };
    for (const WholeTextureCommand& c : wholeTextureCommands()) {
        SCOPED_TRACE(c.what);
        auto expected = makePatternDocument(6, 5, ColorMode::rgb8, *reference);
        ASSERT_TRUE(c.run(*expected, *reference));

        {
            auto marked = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
            ASSERT_TRUE(c.run(*marked, *context_));
            for (const LayerPtr& layer : Document::allLayers(marked->rootNodes())) {
                if (layer->texture())
                    mark(*layer->texture());
                if (layer->mask())
                    mark(*layer->mask()->maskTexture()->texture());
            }
            mark(*marked->compositedTexture());
            mark(*marked->checkerboardTexture());
            if (marked->selection())
                mark(*marked->selection()->maskTexture()->texture());
        }
        waitForCompression();

        auto document = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
        const CanvasState original = CanvasState::of(*document);
        ASSERT_TRUE(c.run(*document, *context_));
        const CanvasState changed = CanvasState::of(*document);
        EXPECT_TRUE(sameLayerPixels(changed, CanvasState::of(*expected)));
        EXPECT_EQ(testing::resize::bytesOf(*document->compositedTexture()),
                  testing::resize::bytesOf(*expected->compositedTexture()));
        EXPECT_EQ(testing::resize::bytesOf(*document->checkerboardTexture()),
                  testing::resize::bytesOf(*expected->checkerboardTexture()));
        ASSERT_EQ(document->selection() != nullptr, expected->selection() != nullptr);
        if (expected->selection()) {
            EXPECT_EQ(testing::resize::bytesOf(*document->selection()->maskTexture()->texture()),
                      testing::resize::bytesOf(*expected->selection()->maskTexture()->texture()));
        }
        for (int round = 0; round < 2; ++round) {
            waitForCompression();
            ASSERT_TRUE(document->undo().ok());
            EXPECT_TRUE(samePixels(CanvasState::of(*document), original));
            ASSERT_TRUE(document->redo().ok());
            EXPECT_TRUE(samePixels(CanvasState::of(*document), changed));
        }
    }
}

TEST_P(WholeTextureHistoryTest, UndoThatFailsCapturesNothingAndTheNextOneStillRestores) {
    for (const WholeTextureCommand& c : wholeTextureCommands()) {
        SCOPED_TRACE(c.what);
        auto document = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
        const CanvasState original = CanvasState::of(*document);
        ASSERT_TRUE(c.run(*document, *context_));
        const CanvasState changed = CanvasState::of(*document);

        // Whichever texture fails (the rebuilt ones come before the capture, the display
        // textures and selection after it), nothing is left half-captured.
        const std::int64_t failures =
            failEachTextureCreation(*context_->device, [&](std::int64_t k) {
                if (document->undo().ok())
                    return true;
                EXPECT_TRUE(samePixels(CanvasState::of(*document), changed)) << k;
                EXPECT_EQ(document->undoStack().currentIndex(), 0) << k;
                return false;
            });
        EXPECT_GT(failures, 0);
        EXPECT_TRUE(samePixels(CanvasState::of(*document), original));
        waitForCompression();
        ASSERT_TRUE(document->redo().ok());
        EXPECT_TRUE(samePixels(CanvasState::of(*document), changed));
    }
}

}  // namespace
}  // namespace velvik
