// Undo and redo of the commands that rebuild every layer texture, when a texture cannot be
// made: the step reports why, the document stays as it is and the history keeps its place.

#include <gtest/gtest.h>

#include "ResizeCommandsTestSupport.h"

namespace velvik {
namespace {

using testing::resize::CanvasState;
using testing::resize::makePatternDocument;
using testing::resize::ResizeCommandsTest;
using testing::resize::samePixels;
using testing::resize::untouched;
using testing::resize::WholeTextureCommand;
using testing::resize::wholeTextureCommands;

class FailedUndoTest : public ResizeCommandsTest {};

TEST_F(FailedUndoTest, ARebuildThatFailsKeepsTheDocumentAndTheIndexAndSaysWhy) {
    for (const WholeTextureCommand& c : wholeTextureCommands()) {
        SCOPED_TRACE(c.what);
        auto document = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
        const CanvasState original = CanvasState::of(*document);
        ASSERT_TRUE(c.run(*document, *context_));
        const CanvasState changed = CanvasState::of(*document);
        const QString undoTitle = document->undoStack().undoMenuTitle();
        document->setIsDirty(false);

        context_->device->failNextTextureCreation();
        const UndoStepResult undone = document->undo();
        EXPECT_EQ(undone.failureMessage, Document::kLayerTextureFailure);
        EXPECT_TRUE(untouched(CanvasState::of(*document), changed));
        EXPECT_EQ(document->undoStack().currentIndex(), 0);
        EXPECT_EQ(document->undoStack().undoMenuTitle(), undoTitle);
        EXPECT_FALSE(document->isDirty());

        // Tried again, it runs; a redo that fails likewise keeps the undone state.
        ASSERT_TRUE(document->undo().ok());
        EXPECT_TRUE(samePixels(CanvasState::of(*document), original));
        const CanvasState undoneState = CanvasState::of(*document);
        context_->device->failNextTextureCreation();
        EXPECT_EQ(document->redo().failureMessage, Document::kLayerTextureFailure);
        EXPECT_TRUE(untouched(CanvasState::of(*document), undoneState));
        EXPECT_EQ(document->undoStack().currentIndex(), -1);
        ASSERT_TRUE(document->redo().ok());
        EXPECT_TRUE(samePixels(CanvasState::of(*document), changed));
    }
}

}  // namespace
}  // namespace velvik
