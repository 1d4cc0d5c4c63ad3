/*
 * Drives the tool palette with synthetic mouse events and checks what reaches the tool state, the
 * document and the drawn pixels. A fixture builds a pane over an 8 by 8 document and hands it
 * timers that fire only on request, so a hold is played without waiting. Most tests press a cell,
 * perhaps fire its timer to open the variant menu, then release, and compare the current tool with
 * the count of posted tool changes. Others detach or destroy the document, or work the colour
 * swatches and the picker. A hold leaves the mouse button down, so the release has to follow the
 * menu step.
 */
#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

#include "PaletteTestSupport.h"
#include "engine/Document.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/ToolState.h"
#include "palette/ColorPickerContentView.h"
#include "palette/ColorPickerModel.h"
#include "palette/ColorPickerWindow.h"
#include "palette/ColorSwatch.h"
#include "palette/ColorSwatchArea.h"
#include "palette/PixelArtButton.h"
#include "palette/SVPicker.h"
#include "palette/ToolPalettePane.h"
#include "palette/ToolSlotButton.h"
#include "palette/ToolSlotButtonView.h"
#include "palette/VariantMenu.h"

namespace velvik {
namespace {

// The values double as indices into the pane's slot buttons, the palette slots and the list of
// made timers, so their order has to match the palette order.
enum Cell { kHand, kMove, kMarquee, kLasso, kWand, kEyedropper, kZoom };

std::shared_ptr<Document> makeDocument() {
    return Document::createEmpty(QStringLiteral("Untitled"), 8, 8, ColorMode::rgb8);
}

// Members are destroyed in reverse order of declaration, so the pane goes before the document, the
// timers and the tool state it was given.
class ToolPalettePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual timers' factory goes in at construction, because the pane's cells get their
        // timers from it and timerOf looks them up by cell index.
        pane = std::make_unique<ToolPalettePane>(toolState, timers.factory());
        pane->resize(ToolPalettePane::kWidth, 400);
        pane->show();
        pane->setDocument(document.get());
        // Counting starts after the pane is shown and has its document, so posts made during that
        // setup are not included and each test begins at zero.
        toolChangedToken = NotificationCenter::defaultCenter().addObserver(
            notifications::toolChanged, &observer, [this](Document*) { ++toolChangedPosts; });
    }
    void TearDown() override {
        // The callback captures this fixture, so it must be unregistered before the fixture's
        // counter goes away.
        NotificationCenter::defaultCenter().removeObserver(toolChangedToken);
    }

    ToolSlotButton* cell(Cell index) const { return pane->slotButtons()[index]; }
    ToolSlotButtonView* button(Cell index) const { return cell(index)->buttonView(); }
    // The list of made timers is shared with the factory through a pointer, hence the double
    // dereference; the index must be that of an existing cell.
    testing::ManualHoldTimer& timerOf(Cell index) const {
        // One timer per cell, made in palette order.
        return *(*timers.made)[index];
    }
    // The point (18, 18) is the middle of a 36 by 36 button. Press and release are separate so
    // that a test can act while the button is held.
    static void press(ToolSlotButtonView* view) {
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(18, 18));
    }
    static void release(ToolSlotButtonView* view) {
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(18, 18));
    }
    // Holds the cell until its menu opens.
    QMenu* holdForMenu(Cell index) {
        // The button stays down when this returns, so the caller must release it. The checks are
        // EXPECT and not ASSERT because an ASSERT can only be used in a function returning void;
        // callers test the returned menu for null themselves.
        press(button(index));
        EXPECT_TRUE(timerOf(index).isPending());
        EXPECT_EQ(timerOf(index).delay(), std::chrono::milliseconds(300));
        // Firing by hand stands for the 300 milliseconds having passed, so the test neither sleeps
        // nor depends on machine speed.
        timerOf(index).fire();
        return button(index)->variantMenu();
    }

    ToolState toolState;
    testing::ManualHoldTimers timers;
    std::shared_ptr<Document> document = makeDocument();
    std::unique_ptr<ToolPalettePane> pane;
    QObject observer;
    NotificationCenter::Token toolChangedToken = 0;
    int toolChangedPosts = 0;
};

TEST_F(ToolPalettePaneTest, GridHoldsTheSevenSlotsInPaletteOrder) {
    // An ASSERT, since the loop and the cell lookups below index seven entries and would read past
    // the end of a shorter list.
    ASSERT_EQ(pane->slotButtons().size(), 7u);
    EXPECT_EQ(pane->width(), 88);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(pane->slotButtons()[i]->slot(), ToolSlot::paletteSlots()[i]);
    // Two columns of 36 with a 1-pixel black line between and around them, centred.
    const QRect first = cell(kHand)->geometry();
    const QRect second = cell(kMove)->geometry();
    const QRect third = cell(kMarquee)->geometry();
    EXPECT_EQ(first.size(), QSize(36, 36));
    // QRect::right() is the last column inside the rectangle, so a one-pixel gap gives a
    // difference of 2: a cell covering columns 1 to 36 has right 36, the line is column 37 and the
    // next cell starts at 38.
    EXPECT_EQ(second.left() - first.right(), 2);
    EXPECT_EQ(third.top() - first.bottom(), 2);
    const QWidget* grid = cell(kHand)->parentWidget();
    // Two cells and three lines make 2 * 36 + 3 = 75. Centred in a pane 88 wide that leaves 13
    // pixels, and 13 / 2 rounds down to the x of 6.
    EXPECT_EQ(grid->width(), 75);
    EXPECT_EQ(grid->x(), 6);
    // Seven cells in two columns need four rows, the last one half filled, and four rows have five
    // lines between and around them: 144 + 5 = 149.
    EXPECT_EQ(grid->height(), 4 * 36 + 5);
}

TEST_F(ToolPalettePaneTest, ClickOnASingleToolSelectsItAtPressAndAgainAtRelease) {
    press(button(kMove));
    EXPECT_EQ(toolState.currentTool(), Tool::move);
    EXPECT_EQ(toolChangedPosts, 1);
    EXPECT_FALSE(timerOf(kMove).isPending());  // no menu for a single tool
    release(button(kMove));
    // The release selects the tool again although it is already current, and the notification is
    // posted for that too, so the count goes from 1 to 2.
    EXPECT_EQ(toolChangedPosts, 2);
    EXPECT_TRUE(cell(kMove)->isSelected());
    EXPECT_TRUE(button(kMove)->isShownSelected());
    EXPECT_FALSE(button(kHand)->isShownSelected());
}

// A group cannot act at press, since the press may still turn into a hold; the choice is made at
// release, if the timer has not fired by then.
TEST_F(ToolPalettePaneTest, QuickClickOnAGroupSelectsTheRememberedVariantWithoutAMenu) {
    press(button(kLasso));
    EXPECT_EQ(toolState.currentTool(), Tool::hand);  // nothing yet
    release(button(kLasso));
    EXPECT_FALSE(timerOf(kLasso).isPending());
    EXPECT_EQ(button(kLasso)->variantMenu(), nullptr);
    EXPECT_EQ(toolState.currentTool(), Tool::lassoSelect);
    // Falling back to the group's default variant records nothing; the map only gains an entry
    // when a variant is set explicitly, as below.
    EXPECT_TRUE(toolState.selectedVariants().empty());

    toolState.setSelectedVariant(ToolSlot::paletteSlots()[kLasso].id(), Tool::polygonalLassoSelect);
    QTest::mouseClick(button(kLasso), Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(toolState.currentTool(), Tool::polygonalLassoSelect);
    EXPECT_EQ(toolState.selectedVariants().size(), 1u);
}

TEST_F(ToolPalettePaneTest, HoldingAGroupOpensItsMenuAndAChoiceIsRemembered) {
    // Makes the first variant current beforehand, so the check mark has a known place and choosing
    // the second item is a real change.
    toolState.selectTool(Tool::rectangleSelect);
    QMenu* menu = holdForMenu(kMarquee);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Rectangle Select"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Ellipse Select"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    // Beside the button: its top-left corner at the button's top-right corner.
    EXPECT_EQ(menu->pos(), button(kMarquee)->mapToGlobal(QPoint(36, 0)));

    // The click goes to the menu widget at the item's own rectangle, so the choice takes the same
    // path as a user's click while the cell is still held down.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(items[1]).center());
    EXPECT_EQ(toolState.currentTool(), Tool::ellipseSelect);
    EXPECT_EQ(toolState.selectedVariants().at(ToolSlot::paletteSlots()[kMarquee].id()),
              Tool::ellipseSelect);
    // The release ending the press does nothing more.
    const int posts = toolChangedPosts;
    // If the release were treated as a quick click it would select the variant once more, which
    // would show up as an extra post.
    release(button(kMarquee));
    EXPECT_EQ(toolChangedPosts, posts);
    EXPECT_EQ(toolState.currentTool(), Tool::ellipseSelect);
    EXPECT_EQ(button(kMarquee)->shownTool(), Tool::ellipseSelect);
    EXPECT_EQ(cell(kMarquee)->toolTip(), QStringLiteral("Ellipse Select (M)"));
}

// Draws the same menu twice, once with its first variant current and once with a tool from another
// group, and compares the two images pixel by pixel.
TEST_F(ToolPalettePaneTest, TheMenuMarksTheCurrentVariantWithACheckMarkBesideItsIcon) {
    struct Picture {
        QImage image;
        QRect firstItem;
    };
    // The marquee group's menu as drawn, with nothing under the pointer.
    auto menuPicture = [&](Tool current) {
        toolState.selectTool(current);
        QMenu* menu = holdForMenu(kMarquee);
        EXPECT_NE(menu, nullptr);
        // A highlighted item would be drawn differently and add pixels to the comparison that have
        // nothing to do with the check mark.
        menu->setActiveAction(nullptr);
        Picture picture{menu->grab().toImage(), menu->actionGeometry(menu->actions().front())};
        // The menu is closed and the press ended before returning, so that the second call starts
        // a new hold from a clean state. The picture was taken first and does not need the menu
        // any longer.
        QTest::keyClick(menu, Qt::Key_Escape);
        release(button(kMarquee));
        return picture;
    };
    const Picture checked = menuPicture(Tool::rectangleSelect);
    const Picture unchecked = menuPicture(Tool::zoom);
    // Equal sizes are needed before the loops, which read both images at the same coordinates, and
    // equal item rectangles let one mark rectangle serve for both.
    ASSERT_EQ(checked.image.size(), unchecked.image.size());
    ASSERT_EQ(checked.firstItem, unchecked.firstItem);
    // The only difference is the check mark, in its own column: the icon beside it is drawn
    // as it is when its tool is not current, without a frame.
    const QRect mark = VariantMenu::checkMarkRect(checked.firstItem);
    ASSERT_LT(mark.right(), VariantMenu::iconRect(checked.firstItem).left());
    int markPixels = 0;
    for (int y = 0; y < checked.image.height(); ++y) {
        for (int x = 0; x < checked.image.width(); ++x) {
            if (checked.image.pixel(x, y) == unchecked.image.pixel(x, y))
                continue;
            // Stops at the first differing pixel outside the mark's column and prints its
            // position, instead of reporting thousands of them.
            ASSERT_TRUE(mark.contains(x, y)) << x << "," << y;
            ++markPixels;
        }
    }
    // Without this the test would also pass if no check mark were drawn at all, because two
    // identical images have no pixel outside the mark.
    EXPECT_GT(markPixels, 10);
}

TEST_F(ToolPalettePaneTest, DismissedMenuChangesNothing) {
    toolState.selectTool(Tool::zoom);
    QMenu* menu = holdForMenu(kMarquee);
    ASSERT_NE(menu, nullptr);
    for (QAction* item : menu->actions())
        EXPECT_FALSE(item->isChecked());  // the current tool is not in this group
    // Taken after the zoom tool was selected, so only posts caused by dismissing the menu or by
    // the release would make a difference.
    const int posts = toolChangedPosts;
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    release(button(kMarquee));
    EXPECT_EQ(toolState.currentTool(), Tool::zoom);
    EXPECT_TRUE(toolState.selectedVariants().empty());
    EXPECT_EQ(toolChangedPosts, posts);
}

TEST_F(ToolPalettePaneTest, TooltipsNameTheActiveToolAndItsKey) {
    // Listed in the order of the Cell values, one text per slot. Groups show the name of their
    // default variant until another is remembered.
    const char* expected[] = {"Hand (H)",         "Move (V)",       "Rectangle Select (M)",
                              "Lasso Select (L)", "Magic Wand (W)", "Eyedropper (I)",
                              "Zoom (Z)"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pane->slotButtons()[i]->toolTip(), QString::fromLatin1(expected[i]));
    // Setting the remembered variant is enough to change the cell's text and icon; no tool is
    // selected here.
    toolState.setSelectedVariant(ToolSlot::paletteSlots()[kLasso].id(), Tool::polygonalLassoSelect);
    EXPECT_EQ(cell(kLasso)->toolTip(), QStringLiteral("Polygonal Lasso Select (L)"));
    EXPECT_EQ(button(kLasso)->shownTool(), Tool::polygonalLassoSelect);

    // A tooltip request over the button is answered with the cell's text.
    QHelpEvent help(QEvent::ToolTip, QPoint(18, 18), button(kWand)->mapToGlobal(QPoint(18, 18)));
    QApplication::sendEvent(button(kWand), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Magic Wand (W)"));
    QToolTip::hideText();
    EXPECT_EQ(pane->colorArea()->swapButton()->toolTip(), QStringLiteral("Swap Colors (X)"));
    EXPECT_EQ(pane->colorArea()->resetButton()->toolTip(), QStringLiteral("Reset Colors (D)"));
}

// Selection follows the tool in effect: a temporary hand over the move tool marks the hand cell,
// and popping it marks the move cell again.
TEST_F(ToolPalettePaneTest, SelectionFollowsTemporaryAndCellLessTools) {
    toolState.selectTool(Tool::move);
    toolState.pushTemporaryTool(Tool::hand);
    EXPECT_TRUE(cell(kHand)->isSelected());
    EXPECT_FALSE(cell(kMove)->isSelected());
    toolState.popTemporaryTool();
    EXPECT_TRUE(cell(kMove)->isSelected());
    // These tools have no cell in the palette, so selecting one must clear the earlier mark and
    // not leave the last cell looking active.
    for (const Tool tool : {Tool::brush, Tool::eraser, Tool::freeTransform}) {
        toolState.selectTool(tool);
        for (ToolSlotButton* each : pane->slotButtons())
            EXPECT_FALSE(each->isSelected()) << rawValue(tool).toStdString();
    }
}

TEST_F(ToolPalettePaneTest, WithoutADocumentThePaletteIsFadedAndInert) {
    // A colour that differs from the black and white shown without a document, so both a swatch
    // that keeps the old colour and a click that still writes the document would be noticed.
    document->setForegroundColor(QColor(10, 20, 30));
    pane->setDocument(nullptr);
    EXPECT_DOUBLE_EQ(pane->contentOpacity(), 0.4);
    EXPECT_EQ(pane->colorArea()->foregroundSwatch()->color(), QColor(Qt::black));
    EXPECT_EQ(pane->colorArea()->backgroundSwatch()->color(), QColor(Qt::white));
    // The tool state still has the hand as its current tool, yet no cell is marked while there is
    // no document.
    for (ToolSlotButton* each : pane->slotButtons())
        EXPECT_FALSE(each->isSelected());

    press(button(kMove));
    release(button(kMove));
    press(button(kMarquee));
    EXPECT_FALSE(timerOf(kMarquee).isPending());
    release(button(kMarquee));
    EXPECT_EQ(toolChangedPosts, 0);
    EXPECT_EQ(toolState.currentTool(), Tool::hand);

    ColorSwatchArea* area = pane->colorArea();
    // The swatch, swap and reset are all clicked: the first would open the picker, and the others
    // would replace the foreground colour checked below.
    QTest::mouseClick(area->foregroundSwatch(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(area->swapButton(), Qt::LeftButton);
    QTest::mouseClick(area->resetButton(), Qt::LeftButton);
    EXPECT_EQ(pane->colorPicker().panel(), nullptr);
    EXPECT_EQ(document->foregroundColor(), QColor(10, 20, 30));

    pane->setDocument(document.get());
    EXPECT_DOUBLE_EQ(pane->contentOpacity(), 1.0);
    EXPECT_EQ(pane->colorArea()->foregroundSwatch()->color(), QColor(10, 20, 30));
}

TEST_F(ToolPalettePaneTest, ClosingTheDocumentDuringAHoldOpensNoMenu) {
    press(button(kMarquee));
    ASSERT_TRUE(timerOf(kMarquee).isPending());
    pane->setDocument(nullptr);
    // The timer is fired although the document went away after the press, so a late timeout must
    // not open a menu. The release that follows must not select a variant either.
    timerOf(kMarquee).fire();
    EXPECT_EQ(button(kMarquee)->variantMenu(), nullptr);
    release(button(kMarquee));
    EXPECT_EQ(toolState.currentTool(), Tool::hand);
}

TEST_F(ToolPalettePaneTest, SelectedButtonLooksSunken) {
    // Converts a grey level to the opaque pixel value that QImage::pixel returns, for example
    // 0.667 to 170 in each of red, green and blue.
    const auto grey = [](float level) { return QColor::fromRgbF(level, level, level).rgb(); };
    toolState.selectTool(Tool::move);
    const QImage selected = button(kMove)->grab().toImage();
    const QImage raised = button(kHand)->grab().toImage();
    // Background 0.667 grey with dark (0.333) lines along the top and left edges ...
    EXPECT_EQ(selected.pixel(30, 30), grey(0.667f));
    EXPECT_EQ(selected.pixel(20, 0), grey(0.333f));
    EXPECT_EQ(selected.pixel(0, 20), grey(0.333f));
    // ... against 0.937 grey with only the light lines along the bottom and right edges.
    EXPECT_EQ(raised.pixel(30, 30), grey(0.937f));
    EXPECT_EQ(raised.pixel(20, 0), grey(0.937f));
    EXPECT_EQ(raised.pixel(20, 35), grey(0.667f));
    EXPECT_EQ(raised.pixel(35, 20), grey(0.667f));
}

TEST_F(ToolPalettePaneTest, DestroyedDocumentLeavesTheNoDocumentState) {
    // The fixture holds the only owning pointer here, so this destroys the document. The pane was
    // not told through setDocument and has to notice by itself.
    document.reset();
    EXPECT_EQ(pane->document(), nullptr);
    EXPECT_DOUBLE_EQ(pane->contentOpacity(), 0.4);
}

TEST_F(ToolPalettePaneTest, SwatchesFollowTheDocumentAndSwapAndResetWriteIt) {
    document->setForegroundColor(QColor(200, 0, 0));
    document->setBackgroundColor(QColor(0, 0, 200));
    ColorSwatchArea* area = pane->colorArea();
    EXPECT_EQ(area->foregroundSwatch()->color(), QColor(200, 0, 0));
    EXPECT_EQ(area->backgroundSwatch()->color(), QColor(0, 0, 200));

    QTest::mouseClick(area->swapButton(), Qt::LeftButton);
    EXPECT_EQ(document->foregroundColor(), QColor(0, 0, 200));
    EXPECT_EQ(document->backgroundColor(), QColor(200, 0, 0));
    EXPECT_EQ(area->foregroundSwatch()->color(), QColor(0, 0, 200));

    QTest::mouseClick(area->resetButton(), Qt::LeftButton);
    EXPECT_EQ(document->foregroundColor(), QColor(0, 0, 0));
    EXPECT_EQ(document->backgroundColor(), QColor(255, 255, 255));

    // Two equal colours are stored back without a change being reported.
    document->setBackgroundColor(QColor(0, 0, 0));
    QSignalSpy foreground(document.get(), &Document::foregroundColorChanged);
    QSignalSpy background(document.get(), &Document::backgroundColorChanged);
    QTest::mouseClick(area->swapButton(), Qt::LeftButton);
    EXPECT_EQ(foreground.count() + background.count(), 0);
}

TEST_F(ToolPalettePaneTest, SwatchOpensThePickerAndItsChangesGoToThatDocument) {
    document->setBackgroundColor(QColor(0, 255, 0));
    ColorSwatchArea* area = pane->colorArea();
    // The background swatch shows below and right of the foreground one.
    QTest::mouseClick(area->backgroundSwatch(), Qt::LeftButton, {}, QPoint(25, 25));
    ColorPickerWindow& picker = pane->colorPicker();
    ASSERT_NE(picker.panel(), nullptr);
    EXPECT_TRUE(picker.panel()->isVisible());
    EXPECT_EQ(picker.model().originalColor(), QColor(0, 255, 0));

    // Another document becomes active; the picker still edits the first one, and keeps it.
    const std::weak_ptr<Document> first = document;
    const std::shared_ptr<Document> other = makeDocument();
    pane->setDocument(other.get());
    document.reset();
    ASSERT_FALSE(first.expired());
    QTest::mouseClick(picker.contentView()->svPicker(), Qt::LeftButton, {}, QPoint(128, 128));
    // The hue stays green while saturation and value are about one half: green becomes 128, and
    // red and blue become 128 * (1 - 0.5) = 64.
    EXPECT_EQ(first.lock()->backgroundColor(), QColor(64, 128, 64));
    // The active document keeps its white background, which shows that the picker writes to the
    // document it was opened for and not to the one in the pane.
    EXPECT_EQ(other->backgroundColor(), QColor(255, 255, 255));

    // The next showing, from the foreground swatch, lets the first document go.
    QTest::mouseClick(area->foregroundSwatch(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(picker.model().originalColor(), QColor(0, 0, 0));
}

}  // namespace
}  // namespace velvik
