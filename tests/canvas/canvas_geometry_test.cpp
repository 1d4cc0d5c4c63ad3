/*
 * Checks the placing of a canvas in a view, the limits of its offset and the conversion of points
 * between view, document and pixel, on bare numbers without a window. Each case builds its
 * geometry with one helper, whose offset defaults to zero.
 */
#include <gtest/gtest.h>

#include "canvas/CanvasGeometry.h"

namespace velvik {
namespace {

CanvasGeometry geometry(QSizeF view, QSizeF canvas, double zoom, QPointF offset = {}) {
    return {view, canvas, zoom, offset};
}

TEST(CanvasGeometryTest, SmallCanvasIsCentredAndItsOffsetClampsToZero) {
    const CanvasGeometry g = geometry({500, 300}, {100, 100}, 1);
    EXPECT_EQ(g.canvasOrigin(), QPointF(200, 100));
    EXPECT_EQ(g.clampViewportOffset({37, -12}), QPointF(0, 0));
}

TEST(CanvasGeometryTest, ACentredCanvasStartsOnAWholeViewPoint) {
    // Half of an odd leftover is taken down: the pointer's whole positions meet pixel borders.
    EXPECT_EQ(geometry({501, 301}, {100, 100}, 1).canvasOrigin(), QPointF(200, 100));
    // The leftover height is 585, whose half of 292.5 goes down to 292, so view row 292 is already
    // pixel row 0.
    EXPECT_EQ(geometry({501, 685}, {100, 100}, 1).viewToPixel({200, 292}), (PixelPoint{0, 0}));
    EXPECT_EQ(geometry({500, 300}, {100, 100}, 1.5).canvasOrigin(), QPointF(175, 75));
    EXPECT_EQ(geometry({500, 300}, {99, 99}, 1.5).canvasOrigin(), QPointF(175, 75));
}

TEST(CanvasGeometryTest, LargeCanvasOffsetKeepsAtMostHalfAViewBeyondEitherEdge) {
    const CanvasGeometry g = geometry({500, 300}, {2000, 100}, 1);
    EXPECT_EQ(g.clampViewportOffset({-1000, 0}).x(), -250);
    // Half of the 500-point view is 250, so the last offset is 2000 - 250 = 1750.
    EXPECT_EQ(g.clampViewportOffset({5000, 0}).x(), 1750);
    EXPECT_EQ(g.clampViewportOffset({300, 0}).x(), 300);
}

TEST(CanvasGeometryTest, ViewAndDocumentPointsConvertBothWays) {
    const CanvasGeometry g = geometry({400, 300}, {1000, 1000}, 2, {10, 20});
    EXPECT_EQ(g.canvasOrigin(), QPointF(0, 0));
    // Offsets count in document units: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_EQ(g.viewToDocument({100, 50}), QPointF(60, 45));
    EXPECT_EQ(g.documentToView({60, 45}), QPointF(100, 50));
}

TEST(CanvasGeometryTest, PixelIsTheFloorOfTheDocumentPointInsideTheCanvasOnly) {
    const CanvasGeometry g = geometry({100, 100}, {100, 100}, 1);
    EXPECT_EQ(g.viewToPixel({12.7, 3.2}), (PixelPoint{12, 3}));
    EXPECT_EQ(g.viewToPixel({-0.1, 5}), std::nullopt);
    EXPECT_EQ(g.viewToPixel({100, 5}), std::nullopt);
    EXPECT_EQ(g.viewToPixel({99.99, 99.99}), (PixelPoint{99, 99}));
    EXPECT_EQ(g.viewToPixel({1e300, 5}), std::nullopt);
}

}  // namespace
}  // namespace velvik
