#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "canvas/tools/ToolCursors.h"

namespace velvik {
namespace {

TEST(ToolCursorsTest, EachCursorIsMadeOnceWithItsSizeAndHotSpot) {
    struct Case {
        const QCursor& (*make)();
        int side;
        QPoint hotSpot;
    };
    for (const Case& c :
         {Case{ToolCursors::zoomIn, 17, {6, 6}}, Case{ToolCursors::zoomOut, 17, {6, 6}},
          Case{ToolCursors::rotate, 20, {10, 10}}, Case{ToolCursors::move, 20, {10, 10}},
          Case{ToolCursors::addSelection, 17, {8, 8}},
          Case{ToolCursors::subtractSelection, 17, {8, 8}},
          Case{ToolCursors::intersectSelection, 17, {8, 8}}}) {
        EXPECT_EQ(&c.make(), &c.make());
        EXPECT_EQ(c.make().pixmap().size(), QSize(c.side, c.side));
        EXPECT_EQ(c.make().hotSpot(), c.hotSpot);
    }
}

// Zoom out is zoom in without the vertical bar of the plus: every pixel that differs lies
// around that bar (x 6.5, y 4 to 9, drawn 3 pixels wide).
TEST(ToolCursorsTest, ZoomOutDiffersFromZoomInOnlyByTheVerticalBar) {
    const QImage in = ToolCursors::zoomIn().pixmap().toImage();
    const QImage out = ToolCursors::zoomOut().pixmap().toImage();
    int differing = 0;
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            if (in.pixel(x, y) == out.pixel(x, y))
                continue;
            ++differing;
            EXPECT_TRUE(x >= 4 && x <= 8 && y >= 2 && y <= 10) << x << "," << y;
        }
    }
    EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace velvik
