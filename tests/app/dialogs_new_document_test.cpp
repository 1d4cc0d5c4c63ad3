/*
 * Tests the new document dialog from its defaults to the document it creates. Most tests go
 * through runAnswering, which arranges the user's answer and then enters the modal run; the test
 * of size limits calls createDocument directly on a dialog it shows itself. Both ways give a null
 * pointer when no document is made, so the recorded warnings are what separates a cancelled dialog
 * from a refused size or a lack of memory.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/DialogTestSupport.h"
#include "app/dialogs/NewDocumentDialog.h"
#include "engine/Document.h"

namespace velvik {
namespace {

using testing::dialogs::answerNextModal;
using testing::dialogs::kInvalidDimensions;
using testing::dialogs::RecordingPrompter;
using testing::dialogs::typeInto;

// The leading :: is needed: inside velvik the plain name testing finds velvik::testing, not
// GoogleTest's namespace.
class NewDocumentDialogTest : public ::testing::Test {
protected:
    // Runs the whole flow, answering the dialog with answer.
    std::shared_ptr<Document> runAnswering(std::function<void(NewDocumentDialog&)> answer) {
        // The answer has to be in place before run, which blocks until the dialog closes. Each
        // answer in these tests therefore ends with a key or click that closes it.
        answerNextModal<NewDocumentDialog>(std::move(answer));
        return NewDocumentDialog::run(*context, prompter);
    }

    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    RecordingPrompter prompter;
};

TEST_F(NewDocumentDialogTest, OpensAtTheDefaultsWithTheWidthFieldFocused) {
    // The second round shows that a mode chosen in a cancelled dialog is not remembered.
    for (int run = 0; run < 2; ++run) {
        runAnswering([](NewDocumentDialog& dialog) {
            EXPECT_EQ(dialog.widthField()->text(), "1024");
            EXPECT_EQ(dialog.widthField()->placeholderText(), "1024");
            EXPECT_EQ(dialog.heightField()->text(), "768");
            EXPECT_EQ(dialog.heightField()->placeholderText(), "768");
            QComboBox* modes = dialog.colorModePopup();
            ASSERT_EQ(modes->count(), 4);
            EXPECT_EQ(modes->itemText(0), "Grayscale 8-bit");
            EXPECT_EQ(modes->itemText(1), "Grayscale 16-bit");
            EXPECT_EQ(modes->itemText(2), "RGB 8-bit");
            EXPECT_EQ(modes->itemText(3), "RGB 16-bit");
            EXPECT_EQ(modes->currentText(), "RGB 8-bit");
            EXPECT_EQ(dialog.focusWidget(), dialog.widthField());
            EXPECT_EQ(dialog.acceptButton()->text(), "Create");
            EXPECT_EQ(dialog.rejectButton()->text(), "Cancel");
            // Choose another mode; the next run must start on "RGB 8-bit" again.
            QTest::keyClick(modes, Qt::Key_Up);
            // Escape closes the dialog without creating anything, so the loop can go on to a new
            // one.
            QTest::keyClick(dialog.widthField(), Qt::Key_Escape);
        });
    }
    EXPECT_TRUE(prompter.warnings.empty());
}

TEST_F(NewDocumentDialogTest, CreateMakesAnUntitledDocumentOfTheTypedSizeAndMode) {
    const std::shared_ptr<Document> document = runAnswering([](NewDocumentDialog& dialog) {
        // A plus sign and leading zeros are accepted, giving 40 and 7.
        typeInto(dialog.widthField(), "+40");
        typeInto(dialog.heightField(), "007");
        QTest::keyClick(dialog.colorModePopup(), Qt::Key_Down);  // RGB 16-bit
        // Return pressed in a text field creates the document, as the Create button does.
        QTest::keyClick(dialog.heightField(), Qt::Key_Return);
    });
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->name(), "Untitled");
    EXPECT_EQ(document->canvasWidth(), 40);
    EXPECT_EQ(document->canvasHeight(), 7);
    EXPECT_EQ(document->colorMode(), ColorMode::rgb16);
    // A document just created has nothing to save yet, so it starts clean.
    EXPECT_FALSE(document->isDirty());

    // The name is never made unique.
    const std::shared_ptr<Document> second = runAnswering([](NewDocumentDialog& dialog) {
        typeInto(dialog.widthField(), "3");
        typeInto(dialog.heightField(), "2");
        QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    });
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "Untitled");
    EXPECT_TRUE(prompter.warnings.empty());
}

// Neither the button nor the Escape key raises a warning, and a size typed before cancelling has
// no effect.
TEST_F(NewDocumentDialogTest, CancelAndEscapeCreateNothing) {
    EXPECT_EQ(runAnswering([](NewDocumentDialog& dialog) {
                  typeInto(dialog.widthField(), "5");
                  QTest::mouseClick(dialog.rejectButton(), Qt::LeftButton);
              }),
              nullptr);
    EXPECT_EQ(runAnswering([](NewDocumentDialog& dialog) {
                  QTest::keyClick(dialog.widthField(), Qt::Key_Escape);
              }),
              nullptr);
    EXPECT_TRUE(prompter.warnings.empty());
}

TEST_F(NewDocumentDialogTest, SidesOutsideTheLimitsOrNotWholeNumbersGiveTheAlert) {
    struct Case {
        const char* width;
        const char* height;
        std::int64_t expectedWidth;  // 0: the alert
    };
    // Both limits are inclusive, 1 and 16384. An empty field is refused rather than read as its
    // placeholder, spaces around a number are not trimmed, and two bad fields at once still give a
    // single alert.
    const Case cases[] = {
        {"1", "1", 1},     {"16384", "1", 16384}, {"1", "16384", 1},
        {"0", "1", 0},     {"16385", "1", 0},     {"-5", "1", 0},
        {"1", "-5", 0},    {" 100", "1", 0},      {"100 ", "1", 0},
        {"100.0", "1", 0}, {"1,024", "1", 0},     {"", "1", 0},
        {"1", "", 0},      {"abc", "", 0},        {"99999999999999999999", "1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // One prompter serves the loop, so the last case's warning must go before the next list is
        // compared.
        prompter.warnings.clear();
        NewDocumentDialog dialog;
        dialog.show();
        typeInto(dialog.widthField(), c.width);
        typeInto(dialog.heightField(), c.height);
        // Called without the modal loop, so the result comes straight back and no answer has to be
        // arranged.
        const std::shared_ptr<Document> document = dialog.createDocument(*context, prompter);
        if (c.expectedWidth == 0) {
            EXPECT_EQ(document, nullptr);
            EXPECT_EQ(prompter.warnings,
                      std::vector<RecordingPrompter::Warning>{kInvalidDimensions});
        } else {
            // Asserted rather than expected, because the next line dereferences the pointer.
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(document->canvasWidth(), c.expectedWidth);
            EXPECT_TRUE(prompter.warnings.empty());
        }
    }
}

TEST_F(NewDocumentDialogTest, ADocumentTheDeviceCannotHoldIsReportedAndNotCreated) {
    // 1 << 20 is 1,048,576, while 4000 x 4000 makes 16,000,000 pixels. Both sides are within
    // 16384, so the size check passes and the failure comes from the device.
    context->device->setWorkingSetLimit(1 << 20);
    const std::shared_ptr<Document> document = runAnswering([](NewDocumentDialog& dialog) {
        typeInto(dialog.widthField(), "4000");
        typeInto(dialog.heightField(), "4000");
        QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    });
    EXPECT_EQ(document, nullptr);
    // The text is read through index 0 below, so the list must hold one entry before the test goes
    // on.
    ASSERT_EQ(prompter.warnings.size(), 1u);
    EXPECT_EQ(prompter.warnings[0].title, "Failed to Create Document");
    EXPECT_EQ(prompter.warnings[0].text,
              "There is not enough memory for a document of 4000 \u00D7 4000 px in RGB 8-bit.");
}

}  // namespace
}  // namespace velvik
