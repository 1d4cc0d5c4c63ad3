/*
 * Runs the rectangle, ellipse and polygon mask fills and checks the resulting pixels against
 * simple predicates, ordering rules or scalar reference formulas. ShapeMaskTest owns the context
 * and encodes the rectangle and ellipse dispatches itself; PolygonMaskTest inherits it and goes
 * through fillPolygonMask. Many masks start at 0.5, which a hard fill never leaves behind, so a
 * pixel that was not written stands out. The tests of failed or refused fills rely on the same
 * value to show that the mask was left alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;
using testing::maskMatches;
using testing::maskValues;

class ShapeMaskTest : public ::testing::Test {
protected:
    // A fatal assertion leaves only this helper, not the test that called it, so the caller's
    // later checks still run. The mask goes to texture index 0 and the record to buffer index 0,
    // as in fillEllipse.
    void fillRect(Texture& mask, const RectangleMaskRecord& record) {
        ASSERT_TRUE(
            context->dispatch(context->fillRectMaskPipeline, mask, [&](ComputeCommandEncoder& e) {
                e.setTexture(&mask, 0);
                e.setBytes(&record, sizeof record, 0);
            }));
    }
    void fillEllipse(Texture& mask, const EllipseMaskRecord& record) {
        ASSERT_TRUE(context->dispatch(context->fillEllipseMaskPipeline, mask,
                                      [&](ComputeCommandEncoder& e) {
                                          e.setTexture(&mask, 0);
                                          e.setBytes(&record, sizeof record, 0);
                                      }));
    }
    // Fetches the values of the whole mask on each call and indexes them row by row, so x and y
    // must lie inside the mask.
    float at(const Texture& mask, std::int64_t x, std::int64_t y) {
        return maskValues(mask)[static_cast<std::size_t>(y * mask.width() + x)];
    }

    std::unique_ptr<GpuContext> context = testing::makeGeometryTestContext();
};

TEST_F(ShapeMaskTest, HardRectangleSelectsExactlyItsPixelsAndClearsTheRest) {
    struct Case {
        const char* name;
        RectangleMaskRecord rect;
        std::int64_t left, top, right, bottom;  // expected selected pixels, right/bottom exclusive
    };
    // Records start with left, top, width and height. On the 17 x 5 mask {15, 3, 10, 10} would end
    // at 25 and 13 and is cut to 17 and 5. In the u32 case left + width no longer fits in 32 bits;
    // the rectangle starts far right of the mask, so nothing may be selected.
    const Case cases[] = {
        {"inside", {2, 1, 3, 2, 0, 0}, 2, 1, 5, 3},
        {"partly outside", {15, 3, 10, 10, 0, 0}, 15, 3, 17, 5},
        {"whole mask", {0, 0, 17, 5, 0, 0}, 0, 0, 17, 5},
        {"wholly outside", {100, 100, 5, 5, 0, 0}, 0, 0, 0, 0},
        {"zero width", {3, 1, 0, 2, 0, 0}, 0, 0, 0, 0},
        {"edges past u32", {0xFFFFFFF0u, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}, 0, 0, 0, 0},
        {"negative feather is none", {1, 1, 2, 2, -3.0f, 0}, 1, 1, 3, 3},
        {"NaN feather is none",
         {1, 1, 2, 2, std::numeric_limits<float>::quiet_NaN(), 0},
         1,
         1,
         3,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = makeMask(*context->device, 17, 5, 0.5f);
        fillRect(*mask, c.rect);
        EXPECT_TRUE(maskMatches(*mask, [&](std::int64_t x, std::int64_t y) {
            return x >= c.left && x < c.right && y >= c.top && y < c.bottom ? 1.0f : 0.0f;
        }));
    }
}

TEST_F(ShapeMaskTest, FeatheredRectangleFadesSmoothlyAcrossItsEdge) {
    auto mask = makeMask(*context->device, 40, 40, 0.5f);
    // The rectangle spans 10 to 30 on both axes. Pixel (20, 20) is about 10 from the nearest edge
    // and pixel 39 has its centre 9.5 beyond the right one, both well outside a feather of 4, so
    // exact 1 and 0 are expected.
    fillRect(*mask, {10, 10, 20, 20, 4.0f, 0});
    EXPECT_EQ(at(*mask, 20, 20), 1.0f);
    EXPECT_EQ(at(*mask, 0, 0), 0.0f);
    EXPECT_EQ(at(*mask, 39, 20), 0.0f);
    // The profile is symmetric about the edge: the pixels just outside and just inside sum to 1.
    EXPECT_NEAR(at(*mask, 9, 20) + at(*mask, 10, 20), 1.0f, 2e-3f);
    // Walks neighbouring pairs from pixel 5 to pixel 13, across the left edge at 10. The
    // comparison is strict, so a flat stretch fails as well as a dip.
    for (std::int64_t x = 5; x < 13; ++x)
        EXPECT_LT(at(*mask, x, 20), at(*mask, x + 1, 20)) << x;
    // Corners are softer than edge midpoints.
    EXPECT_LT(at(*mask, 10, 10), at(*mask, 10, 20));
}

TEST_F(ShapeMaskTest, HardEllipseSelectsPixelsWhoseCentresLieInside) {
    auto mask = makeMask(*context->device, 4, 4, 0.5f);
    // Records hold the centre, the radii and the feather. Pixel centres 1.5 and 2.5 are 0.5 from
    // the centre, giving 0.25 + 0.25 = 0.5, inside; centre 0.5 is 1.5 away, and 2.25 alone exceeds
    // 1.
    fillEllipse(*mask, {2.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0});
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t x, std::int64_t y) {
        return (x == 1 || x == 2) && (y == 1 || y == 2) ? 1.0f : 0.0f;
    }));

    auto wide = makeMask(*context->device, 17, 5);
    // The outline itself counts as inside. Pixel (2, 2) has its centre at 2.5, so nx is -6 / 6 =
    // -1 and ny is 0: the sum is exactly 1 and the pixel is selected.
    fillEllipse(*wide, {8.5f, 2.5f, 6.0f, 2.0f, 0.0f, 0});
    EXPECT_TRUE(maskMatches(*wide, [](std::int64_t x, std::int64_t y) {
        const double nx = (x + 0.5 - 8.5) / 6.0;
        const double ny = (y + 0.5 - 2.5) / 2.0;
        return nx * nx + ny * ny <= 1.0 ? 1.0f : 0.0f;
    }));
}

TEST_F(ShapeMaskTest, DegenerateEllipsesGiveAnEmptyMask) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A zero or negative radius, a NaN centre and an infinite radius must each clear the mask. The
    // last record is a proper ellipse apart from its NaN feather, so it is still drawn, with a
    // hard edge.
    const EllipseMaskRecord records[] = {
        {5, 2, 0, 2, 0, 0},   {5, 2, -3, 2, 0, 0},  {nan, 2, 3, 2, 0, 0},
        {5, 2, 3, inf, 0, 0}, {5, 2, 3, 2, nan, 0},
    };
    for (const auto& record : records) {
        auto mask = makeMask(*context->device, 17, 5, 0.5f);
        fillEllipse(*mask, record);
        const bool nanFeatherOnly = std::isnan(record.featherRadius);
        if (nanFeatherOnly) {
            EXPECT_EQ(at(*mask, 5, 2), 1.0f);  // a NaN feather is no feather
        } else {
            EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.0f; }));
        }
    }
}

TEST_F(ShapeMaskTest, FeatheredCircleFallsOffWithDistanceFromItsOutline) {
    auto mask = makeMask(*context->device, 40, 40);
    // Along row 19 the fade runs between distances 7 and 13 from the centre. Pixels 29 and 30 lie
    // about 9.51 and 10.51 away rather than 9.5 and 10.5, because the row's centre is 0.5 off the
    // axis, so their sum falls slightly short of 1.
    fillEllipse(*mask, {20.0f, 20.0f, 10.0f, 10.0f, 3.0f, 0});
    EXPECT_EQ(at(*mask, 20, 20), 1.0f);
    EXPECT_EQ(at(*mask, 0, 0), 0.0f);
    for (std::int64_t x = 26; x < 33; ++x)
        EXPECT_GT(at(*mask, x, 19), at(*mask, x + 1, 19)) << x;
    // On a circle the distance estimate is exact: a centre 0.5 outside gets 1 - (0.5 inside).
    EXPECT_NEAR(at(*mask, 29, 19) + at(*mask, 30, 19), 1.0f, 0.02f);
    // The same distance from the outline gives the same value in every direction.
    EXPECT_NEAR(at(*mask, 29, 19), at(*mask, 19, 29), 1e-3f);
}

// The ellipse's coverage as plainly stated, one scalar pixel at a time, for comparing with
// the kernel's vectorised rows bit for bit.
float referenceEllipse(const EllipseMaskRecord& e, std::int64_t x, std::int64_t y) {
    // The results are compared bit for bit, so the float type and the order of operations matter
    // here: a rearranged but mathematically equal expression can round differently. Radii must be
    // positive, since they are divisors.
    const float ny = (static_cast<float>(y) + 0.5f - e.centerY) / e.radiusY;
    const float nx = (static_cast<float>(x) + 0.5f - e.centerX) / e.radiusX;
    if (e.featherRadius == 0.0f)
        return nx * nx + ny * ny <= 1.0f ? 1.0f : 0.0f;
    // The distance used below is an estimate, which can come out too small beyond the ends of a
    // thin ellipse. With radii 1 and 100 and feather 1, a point 1 across and 101.5 down from the
    // centre gets about 0.6 and would be partly selected without this cut.
    if (std::fabs(static_cast<float>(y) + 0.5f - e.centerY) > e.radiusY + e.featherRadius)
        return 0.0f;
    // (gx, gy) is half the gradient of nx * nx + ny * ny, so g / root is the slope of root.
    // Dividing root - 1 by that slope turns it into a distance in pixels, positive outside.
    const float gx = nx / e.radiusX, gy = ny / e.radiusY;
    const float g = std::sqrt(gx * gx + gy * gy);
    const float root = std::sqrt(nx * nx + ny * ny);
    // On a circle this is exact: with radius 10 and distance 12, root is 1.2 and g is 0.12, giving
    // 0.2 * 1.2 / 0.12 = 2. At the centre g vanishes and the quotient would be 0 / 0, so the
    // distance to the nearest point of the outline, the smaller radius, is used instead.
    const float outside = g > 1.0e-12f ? (root - 1.0f) * root / g : -std::min(e.radiusX, e.radiusY);
    // Maps the band from one feather outside to one feather inside onto 0 to 1, with the outline
    // at 0.5. A pixel 1.5 outside with feather 3 gets t = 0.25.
    float t = (-outside + e.featherRadius) / (2.0f * e.featherRadius);
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    // The smoothstep curve flattens at both ends and is symmetric about 0.5: t = 0.25 gives
    // 0.15625 and t = 0.75 gives 0.84375, which sum to 1.
    return t * t * (3.0f - 2.0f * t);
}

TEST_F(ShapeMaskTest, EllipseRowsAgreeWithThePixelByPixelFormula) {
    // Hard and feathered, thin and wide, inside, across the edges and mostly off the mask;
    // the mask is wider than one row chunk.
    const EllipseMaskRecord cases[] = {
        {150.0f, 20.0f, 120.0f, 15.0f, 0.0f, 0},   {150.3f, 20.7f, 120.0f, 15.0f, 6.0f, 0},
        {-30.0f, 10.0f, 60.0f, 40.0f, 9.5f, 0},    {299.0f, 39.0f, 5.0f, 80.0f, 2.0f, 0},
        {40.0f, 20.0f, 0.75f, 0.5f, 1.0f, 0},      {150.0f, 20.0f, 4000.0f, 3.0f, 30.0f, 0},
        {1000.0f, -500.0f, 20.0f, 20.0f, 4.0f, 0},
    };
    for (const EllipseMaskRecord& e : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "centre (" << e.centerX << ", " << e.centerY << "), radii (" << e.radiusX
                     << ", " << e.radiusY << "), feather " << e.featherRadius);
        auto mask = makeMask(*context->device, 300, 40, 0.5f);
        fillEllipse(*mask, e);
        // Comparing raw bytes rather than floats makes a difference in the last bit of a half
        // float fail. Each pixel adds its low byte first, so 1.0, which is 0x3C00, becomes 0x00,
        // 0x3C.
        std::vector<std::uint8_t> expected;
        for (std::int64_t y = 0; y < 40; ++y) {
            for (std::int64_t x = 0; x < 300; ++x) {
                const std::uint16_t bits = floatToHalf(referenceEllipse(e, x, y));
                expected.push_back(static_cast<std::uint8_t>(bits & 0xFF));
                expected.push_back(static_cast<std::uint8_t>(bits >> 8));
            }
        }
        EXPECT_EQ(testing::readBytes(*mask), expected);
    }
}

// Rows fill the columns far outside the outline with 0 and those deep inside with 1 without
// the per-pixel work: the result must stay the formula's, bit for bit, on every kind of
// ellipse, close to the bounds of those columns, and on masks of any size.
TEST_F(ShapeMaskTest, FilledColumnsAgreeWithThePixelByPixelFormula) {
    struct Case {
        std::int64_t width, height;
        EllipseMaskRecord ellipse;
    };
    // The case with feather 40 and radii 20 and 15 has no inner span: no point is more than 20
    // inside, so t stays at or below (20 + 40) / 80 = 0.75, and filling any column with 1 would be
    // wrong.
    const Case cases[] = {
        {300, 40, {150.5f, 20.25f, 140.0f, 30.0f, 3.0f, 0}},  // wide inner spans
        {300, 40, {150.0f, 20.0f, 140.0f, 30.0f, 0.0f, 0}},   // hard edge
        {300, 40, {150.0f, 20.0f, 6.0f, 300.0f, 2.0f, 0}},    // tall and thin
        {300, 40, {150.0f, 20.0f, 400.0f, 10.0f, 1.0f, 0}},   // wide and flat
        {300, 40, {0.0f, 0.0f, 60.0f, 25.0f, 4.0f, 0}},       // centred on a corner
        {300, 40, {300.0f, 40.0f, 50.0f, 30.0f, 0.0f, 0}},    // the opposite corner
        {300, 40, {150.0f, 20.0f, 20.0f, 15.0f, 40.0f, 0}},   // feather beyond the radii
        {300, 40, {150.0f, 20.0f, 2.0e6f, 2.0e6f, 5.0f, 0}},  // radii past the bounds' limit
        {300, 40, {-2.0e6f, 20.0f, 10.0f, 10.0f, 3.0f, 0}},   // a centre past it
        {300, 40, {150.0f, 20.0f, 149.5f, 19.5f, 0.5f, 0}},   // just inside every border
        {1, 1, {0.5f, 0.5f, 0.6f, 0.6f, 0.0f, 0}},            // one pixel, selected
        {1, 1, {0.5f, 0.5f, 30.0f, 30.0f, 8.0f, 0}},          // one pixel, deep inside
        {3, 200, {1.5f, 100.0f, 40.0f, 90.0f, 2.5f, 0}},      // a column
        {257, 3, {128.0f, 1.5f, 200.0f, 60.0f, 1.5f, 0}},     // a few rows past one chunk
    };
    for (const Case& c : cases) {
        const EllipseMaskRecord& e = c.ellipse;
        SCOPED_TRACE(::testing::Message()
                     << c.width << " x " << c.height << ", centre (" << e.centerX << ", "
                     << e.centerY << "), radii (" << e.radiusX << ", " << e.radiusY << "), feather "
                     << e.featherRadius);
        auto mask = makeMask(*context->device, c.width, c.height, 0.5f);
        fillEllipse(*mask, e);
        std::vector<std::uint8_t> expected;
        for (std::int64_t y = 0; y < c.height; ++y) {
            for (std::int64_t x = 0; x < c.width; ++x) {
                const std::uint16_t bits = floatToHalf(referenceEllipse(e, x, y));
                expected.push_back(static_cast<std::uint8_t>(bits & 0xFF));
                expected.push_back(static_cast<std::uint8_t>(bits >> 8));
            }
        }
        EXPECT_EQ(testing::readBytes(*mask), expected);
    }
}

// Adds polygons to the fixture and keeps its context and pixel lookup. The helper passes on no
// success flag, so a test can judge a fill only by the mask it leaves.
class PolygonMaskTest : public ShapeMaskTest {
protected:
    void fillPolygon(Texture& mask, std::vector<PolygonPoint> points) {
        context->fillPolygonMask(mask, points);
    }
};

// The even-odd fill as plainly stated, pixel by pixel: a pixel is inside when an odd number of
// edges cross its row's centre line at or left of its centre (by the kernel's rounding).
std::vector<float> referencePolygon(const std::vector<PolygonPoint>& points, std::int64_t width,
                                    std::int64_t height) {
    std::vector<float> values;
    for (std::int64_t y = 0; y < height; ++y) {
        const double yc = static_cast<double>(y) + 0.5;
        for (std::int64_t x = 0; x < width; ++x) {
            bool inside = false;
            for (std::size_t i = 0; i < points.size(); ++i) {
                // Pairs each vertex with the one before it, and the first with the last, so the
                // outline is closed without repeating a point. Adding the size first keeps the
                // unsigned subtraction from wrapping at i = 0.
                const PolygonPoint p = points[(i + points.size() - 1) % points.size()];
                const PolygonPoint q = points[i];
                // An edge counts when exactly one end is at or above the centre line. This skips
                // horizontal edges, which would divide by zero below, and counts a vertex lying on
                // the line once where the outline passes through it: at yc = 2.5 an edge from 2.5
                // to 30 crosses, one from 0 to 2.5 does not.
                if ((p.y <= yc) == (q.y <= yc))
                    continue;
                const double t = (yc - p.y) / (static_cast<double>(q.y) - p.y);
                double xc = p.x + t * (static_cast<double>(q.x) - p.x);
                // Keeps the conversion to an integer in range without changing the outcome: -2
                // still lies left of all pixels, and width + 2 right of them.
                xc = std::clamp(xc, -2.0, static_cast<double>(width) + 2.0);
                // Finds the first pixel the crossing toggles. A crossing at 10.2 gives floor(9.7)
                // + 1 = 10; one exactly on the centre, 10.5, gives 11, so pixel 10 keeps its
                // state.
                if (static_cast<std::int64_t>(std::floor(xc - 0.5)) + 1 <= x)
                    inside = !inside;
            }
            values.push_back(inside ? 1.0f : 0.0f);
        }
    }
    return values;
}

// Runs between crossings are filled whole: every kind of outline must give the pixel-by-pixel
// result, on masks of any size.
TEST_F(PolygonMaskTest, RowsAgreeWithThePixelByPixelRule) {
    std::vector<PolygonPoint> star;
    // Each step turns by 3/7 of a circle, so the outline passes over its neighbours and winds
    // around the centre several times.
    for (int i = 0; i < 7; ++i) {
        const double angle = i * 6 * M_PI / 7;
        star.push_back({static_cast<float>(150 + 140 * std::cos(angle)),
                        static_cast<float>(20 + 19 * std::sin(angle))});
    }
    std::vector<PolygonPoint> lasso;
    // Three vertical swings for one horizontal one make the curve cross itself. Its y runs from
    // about -5 to 45, past the top and bottom of the 40 rows.
    for (int i = 0; i < 200; ++i) {
        const double angle = 2 * M_PI * i / 200;
        lasso.push_back({static_cast<float>(150 + 130 * std::cos(angle)),
                         static_cast<float>(20 + 25 * std::sin(3 * angle))});
    }
    struct Case {
        const char* name;
        std::int64_t width, height;
        std::vector<PolygonPoint> points;
    };
    // In the cancelling case all crossings lie between 50.1 and 50.4, so both edges toggle pixel
    // 50 and the row stays empty. In the case on pixel centres, y = 2.5 is the centre of row 2,
    // which is selected from pixel 11 to 200, while row 30, centred on the bottom edge, is not.
    const Case cases[] = {
        {"a self-crossing star", 300, 40, star},
        {"a long lasso crossing itself", 300, 40, lasso},
        {"vertices on pixel centres and edges",
         300,
         40,
         {{10.5f, 2.5f}, {200.5f, 2.5f}, {200.5f, 30.0f}, {100.0f, 30.5f}, {10.5f, 30.5f}}},
        {"crossings at one pixel that cancel",
         300,
         40,
         {{50.2f, 0}, {50.4f, 40}, {50.3f, 40}, {50.1f, 0}}},
        {"reaching past every border", 300, 40, {{-50, -50}, {400, -10}, {350, 60}, {-20, 45}}},
        {"one pixel", 1, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"a column", 3, 200, {{1.5f, -1}, {3.5f, 100}, {1.5f, 201}, {-0.5f, 100}}},
        {"a row of a mask wider than one chunk", 700, 1, {{3.7f, 0}, {690.2f, 0.4f}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = makeMask(*context->device, c.width, c.height, 0.5f);
        fillPolygon(*mask, c.points);
        EXPECT_EQ(maskValues(*mask), referencePolygon(c.points, c.width, c.height));
    }
}

TEST_F(PolygonMaskTest, FillsPixelsWhoseCentresLieInside) {
    auto mask = makeMask(*context->device, 6, 5, 0.5f);
    // The right and bottom edges at 4 and 3 leave out pixels 4 and 3, whose centres lie at 4.5 and
    // 3.5.
    fillPolygon(*mask, {{1, 1}, {4, 1}, {4, 3}, {1, 3}});
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t x, std::int64_t y) {
        return x >= 1 && x <= 3 && y >= 1 && y <= 2 ? 1.0f : 0.0f;
    }));
}

TEST_F(PolygonMaskTest, ClipsAPolygonReachingOutsideTheMask) {
    auto mask = makeMask(*context->device, 17, 5);
    // Only the edge at 10.2 passes through the mask: pixel 9 has its centre at 9.5, inside, and
    // pixel 10 at 10.5, outside. The other edges are far beyond the borders.
    fillPolygon(*mask, {{-100, -100}, {10.2f, -100}, {10.2f, 1e6f}, {-100, 1e6f}});
    EXPECT_TRUE(
        maskMatches(*mask, [](std::int64_t x, std::int64_t) { return x <= 9 ? 1.0f : 0.0f; }));
}

TEST_F(PolygonMaskTest, UsesTheEvenOddRule) {
    // A five-pointed star drawn in one stroke: its tips are enclosed once, its centre twice.
    auto mask = makeMask(*context->device, 41, 41);
    std::vector<PolygonPoint> star;
    // Steps of two fifths of a turn join every second tip. The first vertex is at (20.5, 1.5), so
    // pixel (20, 6), centred 5 below it, lies within the top tip.
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({static_cast<float>(20.5 + 19 * std::cos(angle)),
                        static_cast<float>(20.5 + 19 * std::sin(angle))});
    }
    fillPolygon(*mask, star);
    EXPECT_EQ(at(*mask, 20, 20), 0.0f);  // the inner pentagon
    EXPECT_EQ(at(*mask, 20, 6), 1.0f);   // the top tip
}

TEST_F(PolygonMaskTest, DegeneratePolygonsGiveAnEmptyMask) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Too few points, a NaN or infinite coordinate, and coinciding points all enclose nothing. The
    // mask must still be cleared from 0.5 to 0, unlike with an empty list, which leaves it as it
    // was.
    const std::vector<std::vector<PolygonPoint>> polygons = {
        {{1, 1}},
        {{1, 1}, {4, 3}},
        {{1, 1}, {4, 1}, {nan, 3}, {1, 3}},
        {{1, 1}, {inf, 1}, {4, 3}},
        {{2, 2}, {2, 2}, {2, 2}},
    };
    for (const auto& polygon : polygons) {
        auto mask = makeMask(*context->device, 6, 5, 0.5f);
        fillPolygon(*mask, polygon);
        EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.0f; }))
            << polygon.size() << " points";
    }
}

TEST_F(PolygonMaskTest, NoPointsLeavesTheMaskUntouched) {
    auto mask = makeMask(*context->device, 6, 5, 0.5f);
    fillPolygon(*mask, {});
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.5f; }));
}

TEST_F(PolygonMaskTest, AFailedPointsBufferOrCommandBufferLeavesTheMaskUntouched) {
    auto mask = makeMask(*context->device, 6, 5, 0.5f);
    // Set directly before the fill, after the mask exists, so the failure falls on the fill's own
    // command buffer.
    context->device->failNextCommandBuffer();
    fillPolygon(*mask, {{1, 1}, {4, 1}, {4, 3}});
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.5f; }));

    // The mask takes 30 pixels of two bytes, 60 in all, which uses up the limit and leaves nothing
    // for the points.
    auto small = testing::makeGeometryTestContext(6 * 5 * 2);  // room for the mask only
    auto tight = makeMask(*small->device, 6, 5, 0.5f);
    small->fillPolygonMask(*tight, std::vector<PolygonPoint>{{1, 1}, {4, 1}, {4, 3}});
    EXPECT_TRUE(maskMatches(*tight, [](std::int64_t, std::int64_t) { return 0.5f; }));
}

TEST_F(PolygonMaskTest, ShortPointsBufferFailsValidation) {
    auto mask = makeMask(*context->device, 6, 5, 0.5f);
    const PolygonPoint points[2] = {{1, 1}, {4, 1}};
    // Claims 1000 points while two are bound, a mismatch the fixture's helper cannot express
    // because it takes just a vector. The dispatch has to report failure before it writes a pixel.
    const PolygonCountRecord count{1000, 0};
    EXPECT_FALSE(
        context->dispatch(context->fillPolygonMaskPipeline, *mask, [&](ComputeCommandEncoder& e) {
            e.setTexture(mask.get(), 0);
            e.setBytes(points, sizeof points, 0);
            e.setBytes(&count, sizeof count, 1);
        }));
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.5f; }));
}

}  // namespace
}  // namespace velvik::gpu
