// The history of the commands that replace every layer texture: the "before" side keeps the
// replaced textures themselves, the "after" side is captured by the first undo from the
// textures it replaces. Both must give back exactly the recorded bytes, round after round,
// whatever was edited and undone in between.

// oneTBB before Qt: Qt's emit macro would break oneTBB's headers.
#include "engine/BackgroundCompressor.h"

#include <gtest/gtest.h>

#include "ResizeCommandsTestSupport.h"
#include "commands/PixelCommands.h"

namespace velvik {
namespace {

using testing::resize::CanvasState;
using testing::resize::failEachTextureCreation;
using testing::resize::makePatternDocument;
using testing::resize::ResizeCommandsTest;
using testing::resize::samePixels;
using testing::resize::WholeTextureCommand;
using testing::resize::wholeTextureCommands;

class WholeTextureHistoryTest : public ResizeCommandsTest {};

void waitForCompression() {
    BackgroundCompressor::shared().waitUntilIdle();
}

TEST_F(WholeTextureHistoryTest, BothSidesComeBackExactlyRoundAfterRound) {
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

TEST_F(WholeTextureHistoryTest, UndoThatFailsCapturesNothingAndTheNextOneStillRestores) {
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
