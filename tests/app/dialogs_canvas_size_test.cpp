/*
 * Drives the canvas size dialog through its own widgets and checks what reaches the document. A
 * test calls makeDocument first, then types into the fields or clicks the grid and the relative
 * checkbox, and at last calls apply, which answers true when the canvas was resized. Results are
 * read from the document, its undo stack and the warnings the fixture's prompter has recorded. The
 * last test goes through the modal run instead, with its answer arranged beforehand.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/DialogTestSupport.h"
#include "app/dialogs/CanvasSizeDialog.h"
#include "engine/Document.h"

namespace velvik {
namespace {

using testing::dialogs::answerNextModal;
using testing::dialogs::kInvalidDimensions;
using testing::dialogs::layerBytes;
using testing::dialogs::RecordingPrompter;
using testing::dialogs::typeInto;

// The grid as it reads, row by row, each row's three symbols joined.
std::vector<QString> gridText(const CanvasSizeDialog& dialog) {
    std::vector<QString> rows;
    for (int row = 0; row < 3; ++row) {
        QString text;
        for (int column = 0; column < 3; ++column)
            text += dialog.anchorButton(row, column)->text();
        rows.push_back(text);
    }
    return rows;
}

// Cells are numbered row * 3 + column, so the centre is "4" and the bottom right "8". Collecting
// the whole list, not the first hit, lets a test see that exactly one cell is checked.
std::vector<QString> checkedCells(const CanvasSizeDialog& dialog) {
    std::vector<QString> cells;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (dialog.anchorButton(row, column)->isChecked())
                cells.push_back(QString::number(row * 3 + column));
    return cells;
}

class CanvasSizeDialogTest : public testing::dialogs::SizeDialogTest<CanvasSizeDialog> {
protected:
    // A mouse click rather than setChecked, so the dialog goes through the same path as for a
    // user.
    void clickRelative() { QTest::mouseClick(dialog->relativeCheckbox(), Qt::LeftButton); }
};

TEST_F(CanvasSizeDialogTest, RelativeModeRoundTripsAndResizesByTheChange) {
    makeDocument(1024, 768);
    EXPECT_EQ(dialog->widthField()->text(), "1024");
    EXPECT_EQ(dialog->heightField()->text(), "768");
    EXPECT_FALSE(dialog->relativeCheckbox()->isChecked());

    clickRelative();
    EXPECT_EQ(dialog->widthField()->text(), "0");
    EXPECT_EQ(dialog->heightField()->text(), "0");
    clickRelative();
    EXPECT_EQ(dialog->widthField()->text(), "1024");
    EXPECT_EQ(dialog->heightField()->text(), "768");

    // In relative mode the fields hold changes, which are added to the current size: 1024 + 100 =
    // 1124 and 768 - 68 = 700.
    clickRelative();
    typeInto(dialog->widthField(), "100");
    typeInto(dialog->heightField(), "-68");
    EXPECT_TRUE(dialog->apply(*context, prompter));
    EXPECT_EQ(document->canvasWidth(), 1124);
    EXPECT_EQ(document->canvasHeight(), 700);
    EXPECT_TRUE(prompter.warnings.empty());
}

// Each field is converted by itself: going into relative mode subtracts the current size, leaving
// it adds the size back. Unreadable text and a result beyond 64 bits end the same way, as 0 on the
// way in and as the current size on the way out. Toggling raises no alert; that is left to apply.
TEST_F(CanvasSizeDialogTest, TogglingTurnsTextThatDoesNotReadIntoZeroOrTheCurrentSize) {
    makeDocument(40, 30);
    typeInto(dialog->widthField(), "abc");
    typeInto(dialog->heightField(), "-9223372036854775808");  // minus 30 overflows
    clickRelative();
    EXPECT_EQ(dialog->widthField()->text(), "0");
    EXPECT_EQ(dialog->heightField()->text(), "0");

    typeInto(dialog->widthField(), "");
    typeInto(dialog->heightField(), "9223372036854775807");  // plus 30 overflows
    clickRelative();
    EXPECT_EQ(dialog->widthField()->text(), "40");
    EXPECT_EQ(dialog->heightField()->text(), "30");
    EXPECT_TRUE(prompter.warnings.empty());
}

TEST_F(CanvasSizeDialogTest, BadEntriesGiveTheAlertAndLeaveTheDocument) {
    struct Case {
        bool relative;
        const char* width;
        const char* height;
    };
    // Relative entries are judged by the resulting size, not by the number typed: -40 on 40 gives
    // 0, below the least side of 1, and 16345 + 40 gives 16385, one above the largest side. The
    // last entry reads as a 64-bit number, but adding 40 to it overflows.
    const Case cases[] = {
        {false, "", "30"},     {false, "40", ""},
        {false, "12.5", "30"}, {true, "", "0"},
        {true, "12.5", "0"},   {true, "-40", "0"},
        {false, "0", "30"},    {false, "16385", "30"},
        {true, "16345", "0"},  {true, "9223372036854775807", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.relative ? "relative " : "") + c.width + " x " + c.height);
        // The loop relies on the relative box being unchecked again after this call. Otherwise the
        // click below would switch the mode off in the second relative case.
        makeDocument(40, 30);
        if (c.relative)
            clickRelative();
        typeInto(dialog->widthField(), c.width);
        typeInto(dialog->heightField(), c.height);
        // The prompter is shared by the cases, and the comparison below expects a list of exactly
        // one warning.
        prompter.warnings.clear();
        EXPECT_FALSE(dialog->apply(*context, prompter));
        EXPECT_EQ(prompter.warnings, std::vector<RecordingPrompter::Warning>{kInvalidDimensions});
        EXPECT_EQ(document->canvasWidth(), 40);
        // A refused entry must leave no undo step either, not merely the old size.
        EXPECT_EQ(document->undoStack().operations().size(), 0u);
    }
}

TEST_F(CanvasSizeDialogTest, RelativeChangeDownToOnePixel) {
    makeDocument(1024, 4);
    // The height field is left at its change of 0, so the height stays 4 throughout.
    clickRelative();
    typeInto(dialog->widthField(), "-1024");
    // 1024 - 1024 = 0 is refused, while 1024 - 1023 = 1 is the smallest width accepted. The same
    // dialog can be corrected and applied again after a refusal.
    EXPECT_FALSE(dialog->apply(*context, prompter));
    EXPECT_EQ(prompter.warnings, std::vector<RecordingPrompter::Warning>{kInvalidDimensions});
    typeInto(dialog->widthField(), "-1023");
    EXPECT_TRUE(dialog->apply(*context, prompter));
    EXPECT_EQ(document->canvasWidth(), 1);
}

TEST_F(CanvasSizeDialogTest, TheAnchorGridPointsAtTheClickedCell) {
    makeDocument(40, 30);
    // The checked cell shows a dot, its direct neighbours show arrows pointing at it, and cells
    // further away show a small middle dot. With the centre checked the other eight are
    // neighbours, so no middle dot appears.
    EXPECT_EQ(gridText(*dialog), (std::vector<QString>{"\u2198\u2193\u2199", "\u2192\u25CF\u2190",
                                                       "\u2197\u2191\u2196"}));
    EXPECT_EQ(checkedCells(*dialog), std::vector<QString>{"4"});

    // The centre again: it stays on, the grid is unchanged.
    QTest::mouseClick(dialog->anchorButton(1, 1), Qt::LeftButton);
    EXPECT_EQ(checkedCells(*dialog), std::vector<QString>{"4"});
    EXPECT_EQ(dialog->anchorX(), 0);
    EXPECT_EQ(dialog->anchorY(), 0);

    // Anchor coordinates run from -1 to 1 with the centre at 0, so cell (2, 2) gives 1, 1 and cell
    // (0, 0) gives -1, -1.
    QTest::mouseClick(dialog->anchorButton(2, 2), Qt::LeftButton);
    EXPECT_EQ(dialog->anchorX(), 1);
    EXPECT_EQ(dialog->anchorY(), 1);
    EXPECT_EQ(gridText(*dialog), (std::vector<QString>{"\u00B7\u00B7\u00B7", "\u00B7\u2198\u2193",
                                                       "\u00B7\u2192\u25CF"}));
    EXPECT_EQ(checkedCells(*dialog), std::vector<QString>{"8"});

    QTest::mouseClick(dialog->anchorButton(0, 0), Qt::LeftButton);
    EXPECT_EQ(dialog->anchorX(), -1);
    EXPECT_EQ(dialog->anchorY(), -1);
    EXPECT_EQ(gridText(*dialog), (std::vector<QString>{"\u25CF\u2190\u00B7", "\u2191\u2196\u00B7",
                                                       "\u00B7\u00B7\u00B7"}));
    EXPECT_EQ(checkedCells(*dialog), std::vector<QString>{"0"});
}

// With the centre anchor the odd pixel of a change goes to the right (or bottom) side.
TEST_F(CanvasSizeDialogTest, TheCentreAnchorPutsTheOddColumnOnTheRight) {
    // Grey 8-bit: two bytes a pixel; transparent new pixels are zeros.
    makeDocument(6, 1);
    // Six pixels make 12 bytes. Widening to 9 adds three columns, one on the left and two on the
    // right, so 2 + 12 + 4 = 18 bytes are expected.
    const std::vector<std::uint8_t> before = layerBytes(*document);
    typeInto(dialog->widthField(), "9");
    ASSERT_TRUE(dialog->apply(*context, prompter));
    std::vector<std::uint8_t> expected(2, 0);  // one new column on the left
    expected.insert(expected.end(), before.begin(), before.end());
    expected.insert(expected.end(), 4, 0);  // two on the right
    EXPECT_EQ(layerBytes(*document), expected);

    makeDocument(6, 1);
    // Narrowing from 6 to 3 keeps pixels 1 to 3, which are bytes 2 to 7 of the pattern taken
    // earlier; makeDocument gives the same pattern again.
    typeInto(dialog->widthField(), "3");
    ASSERT_TRUE(dialog->apply(*context, prompter));
    // One column cut on the left, two on the right.
    EXPECT_EQ(layerBytes(*document),
              std::vector<std::uint8_t>(before.begin() + 2, before.begin() + 8));
}

TEST_F(CanvasSizeDialogTest, OkWithTheSizeUnchangedRecordsNothing) {
    makeDocument(40, 30);
    // False covers both a refusal and nothing to do. The empty warning list is what tells this
    // case from a refusal.
    EXPECT_FALSE(dialog->apply(*context, prompter));
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(prompter.warnings.empty());
}

TEST_F(CanvasSizeDialogTest, AResizeTheDeviceCannotHoldIsReported) {
    makeDocument(40, 30);
    // Set after makeDocument, because the limit is worked out from what the device already holds.
    // At two bytes a pixel 4000 x 30 needs 240,000 bytes, far beyond the 1000 of headroom.
    context->device->setWorkingSetLimit(context->device->allocatedSize() + 1000);
    typeInto(dialog->widthField(), "4000");
    EXPECT_FALSE(dialog->apply(*context, prompter));
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Canvas Size Failed");
    EXPECT_TRUE(prompter.warnings[0].text.endsWith("The document was left unchanged."));
    EXPECT_EQ(document->canvasWidth(), 40);
}

TEST_F(CanvasSizeDialogTest, RunResizesOnOkAndNotOnCancel) {
    makeDocument(40, 30);
    // run makes a dialog of its own, so the fixture's one is dropped first.
    dialog.reset();
    // Arranged before run is called, because run does not return until its dialog is closed; the
    // answer acts while run waits.
    answerNextModal<CanvasSizeDialog>([](CanvasSizeDialog& shown) {
        typeInto(shown.widthField(), "50");
        QTest::mouseClick(shown.rejectButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(CanvasSizeDialog::run(*document, *context, prompter));
    EXPECT_EQ(document->canvasWidth(), 40);

    answerNextModal<CanvasSizeDialog>([](CanvasSizeDialog& shown) {
        EXPECT_EQ(shown.focusWidget(), shown.widthField());
        QTest::mouseClick(shown.anchorButton(0, 0), Qt::LeftButton);
        typeInto(shown.widthField(), "50");
        // Return in a field accepts the dialog just as a click on OK would.
        QTest::keyClick(shown.widthField(), Qt::Key_Return);
    });
    EXPECT_TRUE(CanvasSizeDialog::run(*document, *context, prompter));
    EXPECT_EQ(document->canvasWidth(), 50);
    EXPECT_EQ(document->undoStack().undoActionName(), "Canvas Size");
}

}  // namespace
}  // namespace velvik
