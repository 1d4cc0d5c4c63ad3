/*
 * Checks how the image size dialog links its two fields while the aspect lock is closed, what it
 * refuses, and that the chosen resampling method reaches the pixels. Tests call makeDocument, type
 * or click as a user would, then read the other field or call apply and inspect the document and
 * the recorded warnings. The lock starts closed, so typing in one field rewrites the other unless
 * the test opens it first. The modal run is covered last.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/DialogTestSupport.h"
#include "app/dialogs/ImageSizeDialog.h"
#include "commands/CanvasSizeCommands.h"
#include "engine/Document.h"

namespace velvik {
namespace {

using testing::dialogs::answerNextModal;
using testing::dialogs::kInvalidDimensions;
using testing::dialogs::layerBytes;
using testing::dialogs::patternDocument;
using testing::dialogs::RecordingPrompter;
using testing::dialogs::typeInto;

class ImageSizeDialogTest : public testing::dialogs::SizeDialogTest<ImageSizeDialog> {
protected:
    QString width() const { return dialog->widthField()->text(); }
    QString height() const { return dialog->heightField()->text(); }
};

TEST_F(ImageSizeDialogTest, OpensLockedAtTheCurrentSizeWithBicubic) {
    makeDocument(40, 30);
    EXPECT_EQ(width(), "40");
    EXPECT_EQ(height(), "30");
    EXPECT_TRUE(dialog->aspectLocked());
    EXPECT_TRUE(dialog->lockButton()->isChecked());
    EXPECT_EQ(dialog->lockButton()->accessibleName(), "Lock aspect ratio");
    EXPECT_TRUE(dialog->lockButton()->toolTip().isEmpty());
    // The order of the entries matters as well as their texts, because the choice is handed on by
    // its index. The count is asserted first so that the texts below are read from a list of the
    // expected length.
    ASSERT_EQ(dialog->resamplePopup()->count(), 3);
    EXPECT_EQ(dialog->resamplePopup()->itemText(0), "Bicubic");
    EXPECT_EQ(dialog->resamplePopup()->itemText(1), "Bilinear");
    EXPECT_EQ(dialog->resamplePopup()->itemText(2), "Nearest Neighbor");
    EXPECT_EQ(dialog->resamplePopup()->currentIndex(), 0);
}

TEST_F(ImageSizeDialogTest, TypingOneSideSetsTheOtherFromTheOriginalRatio) {
    struct Case {
        std::int64_t originalWidth, originalHeight;
        bool typeWidth;
        const char* typed;
        const char* other;
    };
    // The other side is typed * its original / the typed side's original, rounded to the nearest
    // whole number and at least 1. Typing a height of 2048 gives 2048 * 1024 / 768 = 2730.67,
    // hence 2731; "+007" gives 7 * 768 / 1024 = 5.25, hence 5. In the last case one digit more,
    // 922337203685477 * 16384, would be past the 64-bit range.
    const Case cases[] = {
        {1000, 333, true, "500", "167"},  // 166.5 rounds up
        {1000, 333, true, "1", "1"},      // 0.333 rounds to 0, raised to 1
        {1024, 768, false, "2048", "2731"},
        {1024, 768, true, "+007", "5"},
        // Values that do not read, or below 1, leave the other field alone; "12.5" is
        // typed a key at a time, so "12" set it last.
        {1024, 768, true, "0", "768"},
        {1024, 768, true, "-5", "768"},
        {1024, 768, true, "12.5", "9"},
        {1024, 768, true, "", "768"},
        // Once the result no longer fits 64 bits the field keeps the last one that did
        // (92233720368547 x 16384), which OK then refuses.
        {1, 16384, true, "9223372036854775807", "1511157274518274048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        makeDocument(c.originalWidth, c.originalHeight);
        typeInto(c.typeWidth ? dialog->widthField() : dialog->heightField(), c.typed);
        EXPECT_EQ(c.typeWidth ? height() : width(), c.other);
    }
    // Works on the dialog left over from the last case, whose fields hold the two huge numbers.
    prompter.warnings.clear();
    EXPECT_FALSE(dialog->apply(*context, prompter));
    EXPECT_EQ(prompter.warnings, std::vector<RecordingPrompter::Warning>{kInvalidDimensions});
}

TEST_F(ImageSizeDialogTest, TheRatioIsTheOriginalOneNotTheFields) {
    makeDocument(1024, 768);
    typeInto(dialog->widthField(), "2048");
    EXPECT_EQ(height(), "1536");
    // The width follows from the document's own size: 100 * 1024 / 768 = 133.33, hence 133.
    typeInto(dialog->heightField(), "100");
    EXPECT_EQ(width(), "133");
}

TEST_F(ImageSizeDialogTest, AnOpenLockLeavesTheOtherFieldAndOkAppliesBothAsTyped) {
    makeDocument(40, 30);
    QTest::mouseClick(dialog->lockButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->aspectLocked());
    EXPECT_EQ(dialog->lockButton()->accessibleName(), "Unlock aspect ratio");
    typeInto(dialog->widthField(), "50");
    EXPECT_EQ(height(), "30");
    typeInto(dialog->heightField(), "10");
    EXPECT_EQ(width(), "50");

    // Closing the lock does not recompute anything: the fields keep 50 and 10, although the
    // original ratio is 4 to 3.
    QTest::mouseClick(dialog->lockButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->aspectLocked());
    EXPECT_EQ(dialog->lockButton()->accessibleName(), "Lock aspect ratio");
    EXPECT_EQ(width(), "50");
    EXPECT_EQ(height(), "10");

    // apply takes the two fields as they stand and does not bring them back to the ratio, even
    // with the lock closed.
    EXPECT_TRUE(dialog->apply(*context, prompter));
    EXPECT_EQ(document->canvasWidth(), 50);
    EXPECT_EQ(document->canvasHeight(), 10);
    EXPECT_TRUE(prompter.warnings.empty());
}

TEST_F(ImageSizeDialogTest, BadSizesGiveTheAlertOnOk) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "30"}, {"-5", "30"}, {"", "30"}, {"40", ""}, {"16385", "30"}, {"40", "1.5"},
    };
    for (const auto& [typedWidth, typedHeight] : cases) {
        SCOPED_TRACE(std::string(typedWidth) + " x " + typedHeight);
        makeDocument(40, 30);
        // The lock must be open here. Closed, typing the height "30" would set the width back to
        // 40 and turn the bad entry "0" into a valid one.
        QTest::mouseClick(dialog->lockButton(), Qt::LeftButton);
        typeInto(dialog->widthField(), typedWidth);
        typeInto(dialog->heightField(), typedHeight);
        // Drops the warning of the case before, since one prompter serves the whole loop.
        prompter.warnings.clear();
        EXPECT_FALSE(dialog->apply(*context, prompter));
        EXPECT_EQ(prompter.warnings, std::vector<RecordingPrompter::Warning>{kInvalidDimensions});
        EXPECT_EQ(document->canvasWidth(), 40);
        EXPECT_TRUE(document->undoStack().operations().empty());
    }
}

TEST_F(ImageSizeDialogTest, TheChosenMethodIsPassedByItsIndex) {
    // The same resize made directly with nearest neighbour gives the same pixels.
    const std::shared_ptr<Document> twin = patternDocument(6, 4, ColorMode::grayscale8, *context);
    ASSERT_TRUE(resizeImage(*twin, 15, 10, gpu::ResampleMethod::nearestNeighbor, *context));

    makeDocument(6, 4);
    // End moves to the last entry, index 2. A method mixed up on the way would give pixels that
    // differ from the twin's.
    QTest::keyClick(dialog->resamplePopup(), Qt::Key_End);
    EXPECT_EQ(dialog->resamplePopup()->currentText(), "Nearest Neighbor");
    typeInto(dialog->widthField(), "15");
    // The lock supplies the height, 15 * 4 / 6 = 10, so both documents are resized to the same 15
    // x 10.
    EXPECT_EQ(height(), "10");
    EXPECT_TRUE(dialog->apply(*context, prompter));
    EXPECT_EQ(layerBytes(*document), layerBytes(*twin));
}

TEST_F(ImageSizeDialogTest, OkWithTheSizeUnchangedRecordsNothing) {
    makeDocument(40, 30);
    // An unchanged size is no error: apply answers false, but without an alert or an undo step.
    EXPECT_FALSE(dialog->apply(*context, prompter));
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_TRUE(prompter.warnings.empty());
}

TEST_F(ImageSizeDialogTest, RunResamplesOnOkOnly) {
    makeDocument(40, 30);
    // run shows its own dialog, so the fixture's is removed before it.
    dialog.reset();
    answerNextModal<ImageSizeDialog>([](ImageSizeDialog& shown) {
        typeInto(shown.widthField(), "20");
        // Escape cancels even though a valid new width has been typed, and the document keeps its
        // size.
        QTest::keyClick(shown.widthField(), Qt::Key_Escape);
    });
    EXPECT_FALSE(ImageSizeDialog::run(*document, *context, prompter));
    EXPECT_EQ(document->canvasWidth(), 40);

    answerNextModal<ImageSizeDialog>([](ImageSizeDialog& shown) {
        EXPECT_EQ(shown.focusWidget(), shown.widthField());
        typeInto(shown.widthField(), "20");
        QTest::mouseClick(shown.acceptButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(ImageSizeDialog::run(*document, *context, prompter));
    EXPECT_EQ(document->canvasWidth(), 20);
    // Just the width was typed; the closed lock gave the height, 20 * 30 / 40 = 15.
    EXPECT_EQ(document->canvasHeight(), 15);
}

}  // namespace
}  // namespace velvik
