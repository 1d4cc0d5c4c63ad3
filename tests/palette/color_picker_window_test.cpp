/*
 * Drives the colour picker window through simulated keys and clicks and checks the boxes, the
 * model and the colours handed to the caller's handler. The fixture's show opens the picker and
 * collects the reports; a test then types into a box or clicks the square or the strip, and the
 * change passes through the model to the other controls and the handler. Typed text waits in its
 * box until Return or a loss of focus commits it, and Escape drops it. Focus has to behave as on a
 * real desktop, so the panel is made active at each use of the fixture's show.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "PaletteTestSupport.h"
#include "palette/ColorPickerContentView.h"
#include "palette/ColorPickerModel.h"
#include "palette/ColorPickerWindow.h"
#include "palette/CommitLineEdit.h"
#include "palette/HexField.h"
#include "palette/HueStrip.h"
#include "palette/LabeledIntField.h"
#include "palette/SVPicker.h"

namespace velvik {
namespace {

// owner is declared before picker because picker is constructed with its address, and members are
// destroyed in reverse order, so owner also outlives picker.
class ColorPickerWindowTest : public ::testing::Test {
protected:
    void SetUp() override { owner.resize(200, 200); }

    // Shows the picker with colour; every report is appended to reports.
    void show(const QColor& color) {
        // The picker must be shown first: panel() is null until the first showing has built the
        // panel, and showActive dereferences it.
        picker.show(color, [this](const QColor& reported) { reports.push_back(reported); });
        testing::showActive(picker.panel());
    }

    ColorPickerContentView& content() { return *picker.contentView(); }
    ColorPickerModel& model() { return picker.model(); }
    // The label is the one shown beside the box, such as "H" or "R". It must exist, as the result
    // is dereferenced unchecked.
    CommitLineEdit* entry(const char* label) {
        return content().field(QString::fromLatin1(label))->entry();
    }

    // Types text into the box as a user would: focus it, select all, type.
    void typeInto(CommitLineEdit* box, const QString& text) {
        box->setFocus(Qt::MouseFocusReason);
        // With everything selected, the first typed key replaces the old text. Empty text sends no
        // key at all, so Backspace has to delete the selection.
        box->selectAll();
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }

    QWidget owner;
    ColorPickerWindow picker{&owner};
    std::vector<QColor> reports;
};

TEST_F(ColorPickerWindowTest, FirstShowingBuildsThePanelAndReportsNothing) {
    EXPECT_EQ(picker.panel(), nullptr);
    show(QColor(255, 0, 0));
    ASSERT_NE(picker.panel(), nullptr);
    EXPECT_TRUE(picker.panel()->isVisible());
    EXPECT_EQ(picker.panel()->windowTitle(), QStringLiteral("Color Picker"));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(entry("H")->text(), QStringLiteral("0"));
    EXPECT_EQ(entry("S")->text(), QStringLiteral("100"));
    EXPECT_EQ(entry("R")->text(), QStringLiteral("255"));
    EXPECT_EQ(content().hexField()->entry()->text(), QStringLiteral("FF0000"));
    // Nothing of the content is cut off: it fits the panel.
    EXPECT_GE(picker.panel()->width(), content().sizeHint().width());
    EXPECT_GE(picker.panel()->height(), content().sizeHint().height());
}

TEST_F(ColorPickerWindowTest, ReturnCommitsTheTypedNumberClampedToTheRange) {
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    };
    // A readable whole number is clamped to the field's range: 0 to 360 for H, 0 to 100 for S and
    // V, 0 to 255 for the channels. Text that is no whole number, is empty or overflows brings the
    // old value back, so the twenty digits give 90 and not 360. B falls back to 0 because hue 90
    // at full strength has no blue.
    const Case cases[] = {
        {"H", "400", "360"}, {"H", "-20", "0"},
        {"H", "12.5", "90"}, {"H", " 12", "90"},
        {"H", "", "90"},     {"S", "150", "100"},
        {"V", "+40", "40"},  {"R", "300", "255"},
        {"B", "1,000", "0"}, {"H", "99999999999999999999", "90"},
    };
    for (const Case& c : cases) {
        // Showing again resets the colour, so that no case starts from the value the one before it
        // committed.
        show(QColor::fromHsv(90, 255, 255));
        ASSERT_EQ(entry("H")->text(), QStringLiteral("90"));
        CommitLineEdit* box = entry(c.field);
        typeInto(box, QString::fromLatin1(c.typed));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.shown)) << c.field << " " << c.typed;
        EXPECT_TRUE(picker.panel()->isVisible()) << "Return in a box only commits the box";
    }
}

TEST_F(ColorPickerWindowTest, CommittedValuesReachTheModel) {
    show(QColor(255, 0, 0));
    typeInto(entry("H"), QStringLiteral("400"));
    QTest::keyClick(entry("H"), Qt::Key_Return);
    // 360 is kept as typed and not wrapped to 0.
    EXPECT_EQ(model().hue(), 360);

    typeInto(entry("S"), QStringLiteral("150"));
    QTest::keyClick(entry("S"), Qt::Key_Return);
    // The box counts in percent and the model in fractions, so the clamped 100 is stored as 1.
    EXPECT_EQ(model().saturation(), 1);

    model().setRGB(10, 20, 30);
    typeInto(entry("R"), QStringLiteral("300"));
    QTest::keyClick(entry("R"), Qt::Key_Return);
    EXPECT_EQ(model().red(), 255);
    EXPECT_EQ(model().green(), 20);
    // Committing a channel also moves the hue box. (255, 20, 30) has hue 360 - 60 x 10 / 235,
    // about 357.4, shown as 357.
    EXPECT_EQ(entry("H")->text(), QString::number(qRound(model().hue())));
}

TEST_F(ColorPickerWindowTest, LeavingABoxCommitsItLikeReturn) {
    show(QColor(255, 0, 0));
    typeInto(entry("H"), QStringLiteral("120"));
    QTest::keyClick(entry("H"), Qt::Key_Tab);
    EXPECT_EQ(model().hue(), 120);
    EXPECT_EQ(entry("H")->text(), QStringLiteral("120"));

    typeInto(entry("G"), QStringLiteral("7"));
    entry("B")->setFocus(Qt::MouseFocusReason);  // a click into another box
    EXPECT_EQ(model().green(), 7);
}

TEST_F(ColorPickerWindowTest, TypedTextIsNotOverwrittenByADragUntilCommitted) {
    show(QColor(255, 0, 0));
    typeInto(entry("S"), QStringLiteral("30"));
    SVPicker* square = content().svPicker();
    // The square is 256 units wide and high with brightness growing upwards, so this point means
    // saturation 192/256 = 0.75 and brightness 1 - 64/256 = 0.75. The click must not take the
    // focus from the S box, or its text would be committed here.
    QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(192, 64));
    EXPECT_EQ(model().saturation(), 0.75);
    EXPECT_EQ(entry("S")->text(), QStringLiteral("30"));
    EXPECT_EQ(entry("V")->text(), QStringLiteral("75"));  // boxes without focus follow
    QTest::keyClick(entry("S"), Qt::Key_Return);
    EXPECT_EQ(model().saturation(), 0.3);
    EXPECT_EQ(entry("S")->text(), QStringLiteral("30"));
}

// A box that merely has the focus must not undo a drag when the focus leaves it: only text
// the user typed is committed.
TEST_F(ColorPickerWindowTest, LeavingAnUneditedBoxKeepsADragMadeMeanwhile) {
    show(QColor(255, 0, 0));
    entry("H")->setFocus(Qt::MouseFocusReason);
    // The strip runs from 360 at the top to 0 at the bottom, so y 128 of 256 is hue 180.
    QTest::mouseClick(content().hueStrip(), Qt::LeftButton, {}, QPoint(17, 128));
    ASSERT_EQ(model().hue(), 180);
    EXPECT_EQ(entry("H")->text(), QStringLiteral("180"));  // nothing typed: it follows
    QTest::keyClick(entry("H"), Qt::Key_Tab);
    EXPECT_EQ(model().hue(), 180);
    EXPECT_EQ(entry("H")->text(), QStringLiteral("180"));
}

// The top of the strip stops at 359.99, just short of the wrap to 0, and the box rounds that to
// 360.
TEST_F(ColorPickerWindowTest, HueStripTopShowsAs360) {
    show(QColor(255, 0, 0));
    QTest::mouseClick(content().hueStrip(), Qt::LeftButton, {}, QPoint(17, 0));
    EXPECT_EQ(model().hue(), 359.99);
    EXPECT_EQ(entry("H")->text(), QStringLiteral("360"));
}

TEST_F(ColorPickerWindowTest, HexBoxAcceptsDigitsAndRevertsOtherText) {
    show(QColor(255, 0, 0));
    CommitLineEdit* hex = content().hexField()->entry();
    // Seven characters with the number sign, so the box may not cut its input at six. The same
    // goes for "1234567" below: cut short, it would turn into a valid colour instead of reverting.
    typeInto(hex, QStringLiteral("#1a2B3c"));
    QTest::keyClick(hex, Qt::Key_Return);
    EXPECT_EQ(hex->text(), QStringLiteral("1A2B3C"));
    EXPECT_EQ(model().red(), 0x1A);
    for (const char* bad : {"12345", "1234567", "GG0000"}) {
        typeInto(hex, QString::fromLatin1(bad));
        QTest::keyClick(hex, Qt::Key_Return);
        EXPECT_EQ(hex->text(), QStringLiteral("1A2B3C")) << bad;
    }
}

TEST_F(ColorPickerWindowTest, EveryChangeIsReportedQuantised) {
    show(QColor(255, 0, 0));
    // Saturation and brightness both become 0.5. Red is then 0.5 x 255 = 127.5, rounded up to 128,
    // and the other channels are 0.5 x 0.5 x 255 = 63.75, rounded to 64.
    QTest::mouseClick(content().svPicker(), Qt::LeftButton, {}, QPoint(128, 128));
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), 2u);  // saturation and brightness each report
    EXPECT_EQ(reports.back(), QColor(128, 64, 64));
    reports.clear();
    // The value the box already holds changes nothing and reports nothing.
    typeInto(entry("H"), QStringLiteral("0"));
    QTest::keyClick(entry("H"), Qt::Key_Return);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ColorPickerWindowTest, CancelReportsTheShownColourExactlyAndHides) {
    // None of these channels falls on an 8-bit step: 0.3 x 255 is 76.5. The comparison after
    // Cancel therefore holds only if the very colour passed to show is handed back, not one
    // rebuilt from the model.
    const QColor shown = QColor::fromRgbF(0.3f, 0.61f, 0.9f);
    show(shown);
    QTest::mouseClick(content().svPicker(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(content().hueStrip(), Qt::LeftButton, {}, QPoint(17, 50));
    // Cancel must add exactly one report to the ones the two clicks caused.
    const std::size_t changes = reports.size();
    ASSERT_GT(changes, 0u);
    QTest::mouseClick(content().cancelButton(), Qt::LeftButton);
    ASSERT_EQ(reports.size(), changes + 1);
    EXPECT_EQ(reports.back(), shown);
    EXPECT_FALSE(picker.panel()->isVisible());
}

TEST_F(ColorPickerWindowTest, EscapeCancelsAndReturnOutsideABoxIsOK) {
    const QColor shown(10, 20, 30);
    show(shown);
    QTest::mouseClick(content().svPicker(), Qt::LeftButton, {}, QPoint(200, 30));
    QTest::keyClick(content().svPicker(), Qt::Key_Escape);
    EXPECT_EQ(reports.back(), shown);
    EXPECT_FALSE(picker.panel()->isVisible());

    show(shown);
    // Cleared after the showing, because loading a colour into a panel that already exists can
    // itself report.
    reports.clear();
    QTest::mouseClick(content().svPicker(), Qt::LeftButton, {}, QPoint(200, 30));
    const QColor last = reports.back();
    // Return with no box involved acts as OK: the panel hides and the last reported colour stands.
    QTest::keyClick(content().svPicker(), Qt::Key_Return);
    EXPECT_EQ(reports.back(), last);
    EXPECT_FALSE(picker.panel()->isVisible());
}

// Escape while typing cancels: the typed text is neither committed when the hidden panel loses
// the focus nor shown again by the next showing.
TEST_F(ColorPickerWindowTest, TypedTextIsDroppedByCancelAndByTheNextShowing) {
    const QColor shown(255, 0, 0);
    show(shown);
    typeInto(entry("H"), QStringLiteral("120"));
    QTest::keyClick(entry("H"), Qt::Key_Escape);
    EXPECT_FALSE(picker.panel()->isVisible());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), shown);
    // Hiding the panel takes the focus from the box, which would normally commit the 120. The hue
    // is still that of the red shown at first.
    EXPECT_EQ(model().hue(), 0);

    show(QColor(0, 0, 255));
    EXPECT_EQ(entry("H")->text(), QStringLiteral("240"));
}

// Clicking a button while a box holds typed text takes that text first.
TEST_F(ColorPickerWindowTest, ClickingOKCommitsTheTypedText) {
    show(QColor(255, 0, 0));
    typeInto(entry("H"), QStringLiteral("120"));
    // The click first commits the 120 and then accepts. At full saturation and brightness that hue
    // is pure green, which is the last report.
    QTest::mouseClick(content().okButton(), Qt::LeftButton);
    EXPECT_EQ(model().hue(), 120);
    EXPECT_EQ(reports.back(), QColor(0, 255, 0));
    EXPECT_FALSE(picker.panel()->isVisible());
}

TEST_F(ColorPickerWindowTest, OKAndTheCloseBoxKeepTheLastReportedColour) {
    // Both ways out hide the panel without a further report, since the handler already has the
    // current colour. The second round also shows that a closed panel can be opened again.
    for (const bool closeBox : {false, true}) {
        show(QColor(0, 0, 255));
        reports.clear();
        QTest::mouseClick(content().svPicker(), Qt::LeftButton, {}, QPoint(100, 100));
        const std::size_t changes = reports.size();
        if (closeBox)
            picker.panel()->close();
        else
            QTest::mouseClick(content().okButton(), Qt::LeftButton);
        EXPECT_EQ(reports.size(), changes);
        EXPECT_FALSE(picker.panel()->isVisible());
    }
}

TEST_F(ColorPickerWindowTest, SecondShowingReusesThePanelAndReplacesTheHandler) {
    show(QColor(255, 0, 0));
    QWidget* panel = picker.panel();
    // Moved away from its first place, so that a showing that positions the panel anew would be
    // noticed.
    panel->move(40, 50);
    const QPoint place = panel->pos();

    std::vector<QColor> second;
    // Calls the picker directly, because the fixture's own show would install the handler that
    // fills reports.
    picker.show(QColor(0, 0, 255), [&second](const QColor& c) { second.push_back(c); });
    EXPECT_EQ(picker.panel(), panel);
    EXPECT_EQ(panel->pos(), place);
    reports.clear();
    // The loaded colour reaches the new handler; later changes only go there.
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), QColor(0, 0, 255));
    QTest::mouseClick(content().svPicker(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(second.back(), model().reportedColor());
}

}  // namespace
}  // namespace velvik
