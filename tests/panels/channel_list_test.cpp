/*
 * Clicks through the channel list in a real view and checks which colour lanes the document then
 * shows. The fixture prepares a document with channel thumbnails, and its helpers turn a row and a
 * part of its layout into a click position. The common tests run for an RGB and a grey document,
 * while a derived fixture holds those that need separate red, green and blue rows.
 */
#include "PanelsTestSupport.h"
#include "panels/ChannelListModel.h"
#include "panels/ChannelListView.h"

namespace velvik::panels {
namespace {

// The view holds a plain pointer to the document; being declared after it, the view is destroyed
// first.
class ChannelListTest : public ::testing::TestWithParam<ColorMode> {
protected:
    void SetUp() override {
        testing::clearThumbnailSizeSetting();
        document = testing::makePanelDocument(GetParam());
        // Channel thumbnails as the thumbnail manager leaves them after a composite.
        std::vector<std::optional<QImage>> channels;
        // One thumbnail per channel row that has its own lane: three for RGB, one for grey. The
        // composite row gets its image separately.
        const int count = GetParam() == ColorMode::rgb8 ? 3 : 1;
        for (int i = 0; i < count; ++i)
            channels.emplace_back(QImage(8, 6, QImage::Format_RGBA8888));
        document->setCompositeChannelThumbnails(channels);
        document->setCompositeThumbnailImage(QImage(8, 6, QImage::Format_RGBA8888));
        // Comes after the thumbnail calls, so that a dirty flag seen later can only come from what
        // the test does.
        document->setIsDirty(false);
        view.resize(340, 400);
        view.setDocument(document.get());
        view.show();
        // Lets the shown view finish its pending layout, since the tests ask for row rectangles
        // straight away.
        QApplication::processEvents();
    }

    ChannelListModel& model() const { return *view.channelModel(); }
    // The argument is a pointer to one of the layout's rectangles, such as its eye or name. The
    // row must exist, because its layout is dereferenced without a check.
    QPoint part(int row, QRectF ChannelRowLayout::*which) const {
        return (*view.rowLayout(model().index(row)).*which).center().toPoint();
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers,
                          part(row, &ChannelRowLayout::name));
    }
    ChannelVisibility lanes() const { return document->channelVisibility(); }

    std::shared_ptr<Document> document;
    ChannelListView view;
};

// A separate fixture type only so that its tests can be instantiated with RGB alone; in a grey
// document rows 1 to 3 do not exist.
class RgbChannelListTest : public ChannelListTest {};

TEST_P(ChannelListTest, RowsNamesAndStartingVisibility) {
    QStringList names;
    for (int row = 0; row < model().rowCount(); ++row) {
        names << model().channelName(row);
        EXPECT_TRUE(model().isChannelVisible(row));
    }
    if (GetParam() == ColorMode::rgb8)
        EXPECT_EQ(names, (QStringList{"RGB", "Red", "Green", "Blue"}));
    else
        EXPECT_EQ(names, QStringList{"White"});
    // The default thumbnail size of 48 plus 8 makes 56, which is why the setup removes a stored
    // size first.
    EXPECT_EQ(view.visualRect(model().index(0)).height(), 56);
}

TEST_P(ChannelListTest, GreyOrCompositeEyeAndRowClick) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, part(0, &ChannelRowLayout::eye));
    // All three lanes change together for the single grey row as well as for the composite one.
    EXPECT_EQ(lanes(), (ChannelVisibility{0, 0, 0}));
    clickRow(0);
    EXPECT_EQ(lanes(), (ChannelVisibility{1, 1, 1}));
    // A display setting: no undo step, no unsaved change, no selected row.
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(view.selectionModel()->hasSelection());
}

TEST_P(RgbChannelListTest, ClickShowsOnlyThatChannel) {
    // Row 0 is the composite, so row n stands for lane n - 1: row 2 is green and leaves {0, 1, 0}.
    clickRow(2);
    EXPECT_EQ(lanes(), (ChannelVisibility{0, 1, 0}));
    EXPECT_FALSE(model().isChannelVisible(0));
    EXPECT_FALSE(model().isChannelVisible(1));
    EXPECT_TRUE(model().isChannelVisible(2));
    // A second click on the same row is not a toggle; the lanes stay as they are.
    clickRow(2);
    EXPECT_EQ(lanes(), (ChannelVisibility{0, 1, 0}));
    // The composite eye, counted hidden, shows all three again.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, part(0, &ChannelRowLayout::eye));
    EXPECT_EQ(lanes(), (ChannelVisibility{1, 1, 1}));
}

TEST_P(RgbChannelListTest, EyePaintSetsEveryPassedRowOnce) {
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, part(1, &ChannelRowLayout::eye));
    QTest::mouseMove(view.viewport(), part(2, &ChannelRowLayout::eye));
    QTest::mouseMove(view.viewport(), part(3, &ChannelRowLayout::eye));
    // Goes back over a row already painted. If it were toggled again, green would return and the
    // result would be {0, 1, 0}.
    QTest::mouseMove(view.viewport(), part(2, &ChannelRowLayout::eye));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, part(2, &ChannelRowLayout::eye));
    EXPECT_EQ(lanes(), (ChannelVisibility{0, 0, 0}));
    EXPECT_FALSE(model().isChannelVisible(0));
}

TEST_P(RgbChannelListTest, CtrlClickOnAThumbnailLoadsTheChannelAsSelection) {
    document->setCompositedTexture(
        makeLayerTexture(8, 6, ColorMode::rgb8, testing::panelContext()));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      part(3, &ChannelRowLayout::thumbnail));
    EXPECT_EQ(document->undoStack().undoActionName(), "Select Channel");
    // The lanes are untouched, so the click was taken as a selection command and not also as a row
    // click.
    EXPECT_EQ(lanes(), (ChannelVisibility{1, 1, 1}));

    // Without a thumbnail the Ctrl-click is a plain row click.
    document->setCompositeChannelThumbnails({});
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      part(3, &ChannelRowLayout::name));
    EXPECT_EQ(lanes(), (ChannelVisibility{0, 0, 1}));
}

TEST_P(RgbChannelListTest, ConvertingToGreyLeavesOneRowAndKeepsTheLanes) {
    clickRow(1);
    document->setColorMode(ColorMode::grayscale8);
    EXPECT_EQ(model().rowCount(), 1);
    // The hidden lanes survive the conversion even though their rows are gone.
    EXPECT_EQ(lanes(), (ChannelVisibility{1, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Modes, ChannelListTest,
                         ::testing::Values(ColorMode::rgb8, ColorMode::grayscale8));
INSTANTIATE_TEST_SUITE_P(Rgb, RgbChannelListTest, ::testing::Values(ColorMode::rgb8));

}  // namespace
}  // namespace velvik::panels
