/*
 * Checks the points, control handles, shape hint and closed flag that SelectionPath's rectangle
 * and ellipse factories produce.
 */
#include <gtest/gtest.h>

#include "engine/SelectionPath.h"

namespace velvik {
namespace {

// Handle length as a fraction of the radius: with a horizontal radius of 4 the top point's handles
// reach 4 * k, about 2.209, to either side of x = 10, so its controlOut.x is about 12.209.
constexpr double k = 0.5522847498;

TEST(SelectionPathTest, RectangleRunsClockwiseFromItsOrigin) {
    const SelectionPath path = SelectionPath::rect(2, 3, 10, 4);
    const std::vector<QPointF> corners = {{2, 3}, {12, 3}, {12, 7}, {2, 7}};
    ASSERT_EQ(path.points.size(), corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // Both handles sit on the corner itself, which makes the edges straight.
        EXPECT_EQ(path.points[i], (BezierPoint{corners[i], corners[i], corners[i]})) << i;
    }
    EXPECT_EQ(path.shapeHint, SelectionPath::ShapeHint(SelectionPath::Rect{{2, 3}, {10, 4}}));
    EXPECT_TRUE(path.isClosed);
}

TEST(SelectionPathTest, EllipseHasFourQuarterCurves) {
    const SelectionPath path = SelectionPath::ellipse(10, 10, 4, 2);
    ASSERT_EQ(path.points.size(), 4u);
    const BezierPoint expected[] = {
        {{10, 8}, {10 - 4 * k, 8}, {10 + 4 * k, 8}},
        {{14, 10}, {14, 10 - 2 * k}, {14, 10 + 2 * k}},
        {{10, 12}, {10 + 4 * k, 12}, {10 - 4 * k, 12}},
        {{6, 10}, {6, 10 + 2 * k}, {6, 10 - 2 * k}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        for (auto member :
             {&BezierPoint::position, &BezierPoint::controlIn, &BezierPoint::controlOut}) {
            // Compared within a few units of rounding, because the factory may order its
            // arithmetic differently from the table.
            EXPECT_DOUBLE_EQ((path.points[i].*member).x(), (expected[i].*member).x()) << i;
            EXPECT_DOUBLE_EQ((path.points[i].*member).y(), (expected[i].*member).y()) << i;
        }
    }
    EXPECT_EQ(path.shapeHint, SelectionPath::ShapeHint(SelectionPath::Ellipse{{10, 10}, {4, 2}}));
    EXPECT_TRUE(path.isClosed);
}

}  // namespace
}  // namespace velvik
