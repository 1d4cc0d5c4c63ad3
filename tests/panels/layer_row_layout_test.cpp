/*
 * Checks row geometry: a test describes a row, runs the layout function and compares the
 * rectangles with hand-worked numbers. Columns are placed from left to right, so a changed width
 * or gap moves what follows it. The rows are 300 wide and 56 high with a thumbnail side of 48.
 */
#include <gtest/gtest.h>

#include "panels/ChannelListView.h"
#include "panels/LayerRowLayout.h"

namespace velvik::panels {
namespace {

// Square images keep both thumbnails 48 wide, so the columns shift only with the flags.
LayerRowInput rowOf300(bool isFolder, bool hasMask) {
    LayerRowInput input;
    input.width = 300;
    input.height = 56;
    input.thumbnailSide = 48;
    input.isFolder = isFolder;
    input.hasMask = hasMask;
    input.thumbnailImageSize = QSizeF(64, 64);
    input.maskImageSize = QSizeF(64, 64);
    return input;
}

TEST(LayerRowLayoutTest, PlainLayerRowHasTheWorkedGeometry) {
    LayerRowInput input = rowOf300(false, false);
    input.isRowSelected = true;
    const LayerRowLayout layout = layoutLayerRow(input);
    EXPECT_EQ(layout.eye, QRectF(0, 0, 32, 56));
    EXPECT_EQ(layout.thumbnail, QRectF(32, 4, 48, 48));
    EXPECT_EQ(layout.lock, QRectF(88, 18, 20, 20));
    EXPECT_EQ(layout.icon, QRectF(112, 20, 16, 16));
    // The name takes what is left: it starts at 112 + 16 + 4 = 132 and ends at 292, 8 short of the
    // row's edge.
    EXPECT_EQ(layout.name, QRectF(132, 20, 160, 16));
    // The frame lies 2.5 outside the thumbnail: 32 - 2.5 = 29.5, and 48 + 5 = 53.
    EXPECT_EQ(layout.brackets, QRectF(29.5, 1.5, 53, 53));
    EXPECT_TRUE(layout.bracketsShown);
    EXPECT_TRUE(layout.mask.isEmpty());
}

TEST(LayerRowLayoutTest, MaskedLayerRowPlacesChainAndMaskBeforeTheLock) {
    LayerRowInput input = rowOf300(false, true);
    input.isRowSelected = true;
    input.isMaskSelected = true;
    const LayerRowLayout layout = layoutLayerRow(input);
    EXPECT_EQ(layout.chain, QRectF(80, 20, 16, 16));
    EXPECT_EQ(layout.mask, QRectF(96, 4, 48, 48));
    EXPECT_EQ(layout.lock, QRectF(152, 18, 20, 20));
    EXPECT_EQ(layout.name, QRectF(196, 20, 96, 16));
    // The brackets mark the active part: the mask.
    EXPECT_EQ(layout.brackets, QRectF(93.5, 1.5, 53, 53));
}

TEST(LayerRowLayoutTest, FolderRowKeepsTheThumbnailSlotAndShowsTheDisclosure) {
    LayerRowInput input = rowOf300(true, false);
    input.isRowSelected = true;
    const LayerRowLayout layout = layoutLayerRow(input);
    // The disclosure ends at 292, so the name gives up 24 and stops at 268.
    EXPECT_EQ(layout.disclosure, QRectF(272, 18, 20, 20));
    EXPECT_EQ(layout.name, QRectF(132, 20, 136, 16));
    EXPECT_FALSE(layout.thumbnailShown);
    EXPECT_FALSE(layout.bracketsShown);
}

TEST(LayerRowLayoutTest, ThumbnailWidthFollowsTheImageUpToTwiceTheSide) {
    struct Case {
        std::optional<QSizeF> image;
        double width;
    };
    // The width is 48 * w / h, capped at 96: 300 x 50 would give 288. An empty or absent image
    // falls back to a square.
    const Case cases[] = {
        {QSizeF(100, 50), 96}, {QSizeF(300, 50), 96}, {QSizeF(50, 100), 24},
        {QSizeF(0, 10), 48},   {std::nullopt, 48},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(thumbnailWidth(48, c.image), c.width);
}

TEST(LayerRowLayoutTest, ChannelRowNameFollowsTheThumbnail) {
    const ChannelRowLayout withThumbnail = layoutChannelRow(300, 56, 48, QSizeF(32, 32));
    EXPECT_EQ(withThumbnail.thumbnail, QRectF(32, 4, 48, 48));
    EXPECT_EQ(withThumbnail.name, QRectF(88, 20, 204, 16));
    const ChannelRowLayout without = layoutChannelRow(300, 56, 48, std::nullopt);
    EXPECT_TRUE(without.thumbnail.isEmpty());
    EXPECT_EQ(without.name, QRectF(32, 20, 260, 16));
}

}  // namespace
}  // namespace velvik::panels
