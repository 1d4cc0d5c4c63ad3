/*
 * Runs Selection's operations on a mask of 4 by 3 pixels and checks the two things they must keep
 * in step: the mask values and the pair of flags. The fixture builds a fresh context and selection
 * for each test, and enter() puts them in a known state by writing texture memory directly, so the
 * setup does not depend on the operations under test. Tables of shapes then run from those states,
 * and failures armed on the device show that a failed operation returns false and leaves mask and
 * flags alone. A last test covers copying between two masks.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <cmath>
#include <functional>
#include <limits>

#include "EngineTestContext.h"
#include "engine/MaskTexture.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

using gpu::testing::halfBytes;
using gpu::testing::maskValues;
using Flags = Selection::Flags;

constexpr std::int64_t kWidth = 4;
constexpr std::int64_t kHeight = 3;
// The first flag is hasSelection and the second isFullSelection, so a full selection sets both.
constexpr Flags kNone{false, false};
constexpr Flags kPartial{true, false};
constexpr Flags kFull{true, true};

// Writes the values as half floats straight into the texture's memory, in row order, without a
// command buffer. The flags are not touched. The size check guards the copy below it: a failed
// ASSERT leaves this helper before the memcpy, but the calling test carries on.
void writeMask(MaskTexture& mask, const std::vector<float>& values) {
    const std::vector<std::uint8_t> bytes = halfBytes(values);
    ASSERT_EQ(bytes.size(), mask.texture()->byteSize());
    std::memcpy(mask.texture()->deviceData(), bytes.data(), bytes.size());
}

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        selection = Selection::create(kWidth, kHeight, *context);
        ASSERT_NE(selection, nullptr);
    }

    // Puts the selection in a state: its flags and a mask that matches them.
    void enter(Flags flags) {
        if (flags == kFull) {
            writeMask(*selection->maskTexture(), std::vector<float>(kWidth * kHeight, 1.0f));
        } else if (flags == kPartial) {
            // Pixel (x, y) is at index y * 4 + x, so the ones at 5 and 6 are (1, 1) and (2, 1):
            // the same pixels that selectRect(1, 1, 2, 1) selects.
            writeMask(*selection->maskTexture(), {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0});
        } else {
            writeMask(*selection->maskTexture(), std::vector<float>(kWidth * kHeight, 0.0f));
        }
        // Set by hand because writing the mask directly does not update them.
        selection->setFlags(flags);
    }

    std::vector<float> mask() const { return maskValues(*selection->maskTexture()->texture()); }

    // Declared before the selection so that it is destroyed after it: members go in reverse order,
    // and the selection's texture comes from this context's device.
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    std::shared_ptr<Selection> selection;
};

TEST_F(SelectionTest, NewSelectionIsEmpty) {
    EXPECT_EQ(selection->flags(), kNone);
    EXPECT_EQ(selection->maskTexture()->width(), kWidth);
    EXPECT_EQ(selection->maskTexture()->height(), kHeight);
    EXPECT_EQ(selection->maskTexture()->texture()->pixelFormat(), gpu::PixelFormat::R16Float);
    EXPECT_EQ(mask(), std::vector<float>(kWidth * kHeight, 0.0f));
}

TEST_F(SelectionTest, CreationFailsWithoutAMaskTexture) {
    // The armed failure is spent on the first create; the two after it have to fail because of
    // their sizes, 0 and -1.
    context->device->failNextTextureCreation();
    EXPECT_EQ(Selection::create(kWidth, kHeight, *context), nullptr);
    EXPECT_EQ(Selection::create(0, kHeight, *context), nullptr);
    EXPECT_EQ(Selection::create(kWidth, -1, *context), nullptr);
}

// One operation with the flags expected after it for each of the three starting states.
struct Transition {
    const char* name;
    std::function<bool(Selection&, const gpu::GpuContext&)> operation;
    Flags fromNone, fromPartial, fromFull;
};

const gpu::PolygonPoint kTriangle[] = {{0, 0}, {4, 0}, {0, 3}};

// Invert is the one row whose result depends on the starting state. The ellipse row expects
// partial although its radii of 50 reach far past the 4 by 3 canvas: an ellipse is not promoted to
// a full selection the way a covering rectangle is. Shapes that select nothing still succeed and
// end with no selection.
const Transition kTransitions[] = {
    {"select all", [](Selection& s, const auto& c) { return s.selectAll(c); }, kFull, kFull, kFull},
    {"deselect", [](Selection& s, const auto& c) { return s.deselect(c); }, kNone, kNone, kNone},
    {"invert", [](Selection& s, const auto& c) { return s.invert(c); }, kFull, kPartial, kNone},
    {"whole-canvas rectangle with feather",
     [](Selection& s, const auto& c) { return s.selectRect(0, 0, kWidth, kHeight, 5, c); }, kFull,
     kFull, kFull},
    {"rectangle of width 0",
     [](Selection& s, const auto& c) { return s.selectRect(1, 1, 0, 2, 0, c); }, kNone, kNone,
     kNone},
    {"inner rectangle", [](Selection& s, const auto& c) { return s.selectRect(1, 1, 2, 1, 0, c); },
     kPartial, kPartial, kPartial},
    {"rectangle larger than the canvas",
     [](Selection& s, const auto& c) { return s.selectRect(-3, -3, 100, 100, 0, c); }, kFull, kFull,
     kFull},
    {"rectangle beside the canvas",
     [](Selection& s, const auto& c) { return s.selectRect(kWidth, 0, 5, 5, 0, c); }, kNone, kNone,
     kNone},
    {"ellipse of radius 0",
     [](Selection& s, const auto& c) { return s.selectEllipse(2, 1, 0, 3, 0, c); }, kNone, kNone,
     kNone},
    {"ellipse covering the canvas",
     [](Selection& s, const auto& c) { return s.selectEllipse(2, 1.5f, 50, 50, 0, c); }, kPartial,
     kPartial, kPartial},
    {"triangle", [](Selection& s, const auto& c) { return s.selectPolygon(kTriangle, c); },
     kPartial, kPartial, kPartial},
};

TEST_F(SelectionTest, OperationsMoveBetweenNonePartialAndFull) {
    for (const Transition& t : kTransitions) {
        for (const auto& [from, expected] :
             {std::pair{kNone, t.fromNone}, {kPartial, t.fromPartial}, {kFull, t.fromFull}}) {
            SCOPED_TRACE(::testing::Message()
                         << t.name << " from " << from.hasSelection << from.isFullSelection);
            // Entered again for each pair, so that one operation's result is not the next one's
            // starting point.
            enter(from);
            EXPECT_TRUE(t.operation(*selection, *context));
            EXPECT_EQ(selection->flags(), expected);
        }
    }
}

TEST_F(SelectionTest, FailedDispatchLeavesMaskAndFlagsAsTheyWere) {
    for (const Transition& t : kTransitions) {
        for (const Flags from : {kNone, kPartial, kFull}) {
            SCOPED_TRACE(t.name);
            enter(from);
            const std::vector<float> before = mask();
            // Armed last, right before the operation, so that nothing in the setup can use it up.
            // Since each row must then return false, even a rectangle of width 0 or a deselect has
            // to go through a command buffer rather than just change the flags.
            context->device->failNextCommandBuffer();
            EXPECT_FALSE(t.operation(*selection, *context));
            EXPECT_EQ(selection->flags(), from);
            EXPECT_EQ(mask(), before);
        }
    }
}

TEST_F(SelectionTest, OperationsRewriteTheMask) {
    selection->selectAll(*context);
    EXPECT_EQ(mask(), std::vector<float>(kWidth * kHeight, 1.0f));
    selection->deselect(*context);
    EXPECT_EQ(mask(), std::vector<float>(kWidth * kHeight, 0.0f));

    selection->selectRect(1, 1, 2, 1, 0, *context);
    EXPECT_EQ(mask(), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    selection->invert(*context);
    EXPECT_EQ(mask(), (std::vector<float>{1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}));

    // Inverting a partial selection that covers everything keeps it partial, mask all 0.
    enter(kPartial);
    // Replaces the mask under flags that stay partial. The result shows that invert derives the
    // new flags from the old ones and does not scan the pixels.
    writeMask(*selection->maskTexture(), std::vector<float>(kWidth * kHeight, 1.0f));
    selection->invert(*context);
    EXPECT_EQ(selection->flags(), kPartial);
    EXPECT_EQ(mask(), std::vector<float>(kWidth * kHeight, 0.0f));
}

// A rectangle with the mask and flags it must leave behind.
struct RectCase {
    std::int64_t x, y, width, height;
    std::vector<float> expected;
    Flags flags;
};

TEST_F(SelectionTest, RectanglesAreClippedToTheMask) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::vector<float> empty(kWidth * kHeight, 0.0f);
    // The rectangle at x = -1 with width 2 covers columns -1 and 0, so column 0 remains: indices
    // 0, 4 and 8. The extreme values guard the end calculation: 2 + kMax does not fit in 64 bits
    // and must clip to the right edge, while kMin + kMax is -1, which ends left of the canvas and
    // selects nothing. With x = -10 and width kMax the end lies far to the right, so all of row 2
    // is selected.
    const RectCase cases[] = {
        {-1, 0, 2, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, kPartial},
        {2, 1, kMax, kMax, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}, kPartial},
        {kMin, kMin, kMax, kMax, empty, kNone},
        {kMin, 0, kMax, 3, empty, kNone},
        {kMax, kMax, kMax, kMax, empty, kNone},
        {0, 0, -5, 3, empty, kNone},
        {1, 1, 2, -1, empty, kNone},
        {-10, 2, kMax, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, kPartial},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.x << "," << c.y << " " << c.width << "x" << c.height);
        // Starts with pixels selected, so the empty cases prove that the old mask is cleared.
        enter(kPartial);
        EXPECT_TRUE(selection->selectRect(c.x, c.y, c.width, c.height, 0, *context));
        EXPECT_EQ(mask(), c.expected);
        EXPECT_EQ(selection->flags(), c.flags);
    }
}

// Refusal differs from an empty result: a rectangle of width 0 returns true and clears the
// selection, whereas these shapes return false and keep it. Refused are polygons of fewer than
// three points and shapes with a coordinate or radius that is not finite.
TEST_F(SelectionTest, RefusedShapesChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const gpu::PolygonPoint twoPoints[] = {{0, 0}, {3, 2}};
    const gpu::PolygonPoint withNaN[] = {{0, 0}, {nan, 2}, {0, 3}};
    const gpu::PolygonPoint withInfinity[] = {{0, 0}, {4, inf}, {0, 3}};
    const std::function<bool()> refused[] = {
        [&] { return selection->selectPolygon(twoPoints, *context); },
        [&] { return selection->selectPolygon({}, *context); },
        [&] { return selection->selectPolygon(withNaN, *context); },
        [&] { return selection->selectPolygon(withInfinity, *context); },
        [&] { return selection->selectEllipse(nan, 1, 2, 2, 0, *context); },
        [&] { return selection->selectEllipse(1, 1, inf, 2, 0, *context); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        enter(kPartial);
        const std::vector<float> before = mask();
        EXPECT_FALSE(refused[i]());
        EXPECT_EQ(selection->flags(), kPartial);
        EXPECT_EQ(mask(), before);
    }
}

TEST_F(SelectionTest, BadFeatherIsTreatedAsNone) {
    // Exact zeros and ones are expected, so neither value may soften the edge or spread into the
    // mask as NaN.
    for (const float feather : {-3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(selection->selectRect(1, 1, 2, 1, feather, *context));
        EXPECT_EQ(mask(), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    }
}

TEST_F(SelectionTest, SettingEqualFlagsReportsNothing) {
    // The counters run on through the test. Going from none to partial changes hasSelection alone,
    // and from partial to full isFullSelection alone, so each ends at 1.
    int hasReports = 0, fullReports = 0;
    QObject::connect(selection.get(), &Selection::hasSelectionChanged, [&] { ++hasReports; });
    QObject::connect(selection.get(), &Selection::isFullSelectionChanged, [&] { ++fullReports; });
    selection->setFlags(kNone);
    EXPECT_EQ(hasReports + fullReports, 0);
    selection->setFlags(kPartial);
    EXPECT_EQ(hasReports, 1);
    EXPECT_EQ(fullReports, 0);
    selection->selectAll(*context);
    EXPECT_EQ(hasReports, 1);
    EXPECT_EQ(fullReports, 1);
}

TEST_F(SelectionTest, ContainsReadsOneMaskPixel) {
    // The values at indices 5, 6 and 11 belong to (1, 1), (2, 1) and (3, 2). A quarter-selected
    // pixel counts as contained.
    writeMask(*selection->maskTexture(), {0, 0, 0, 0, 0, 1, 0.25f, 0, 0, 0, 0, 1});
    EXPECT_TRUE(selection->contains(1, 1, *context));
    EXPECT_TRUE(selection->contains(2, 1, *context));
    EXPECT_TRUE(selection->contains(3, 2, *context));
    EXPECT_FALSE(selection->contains(0, 0, *context));
    // Coordinates just past each edge, and an extreme one, have to be turned down before they can
    // index the mask.
    for (const auto& [x, y] : {std::pair<std::int64_t, std::int64_t>{-1, 0},
                               {kWidth, 0},
                               {0, kHeight},
                               {std::numeric_limits<std::int64_t>::min(), 1}}) {
        EXPECT_FALSE(selection->contains(x, y, *context)) << x << "," << y;
    }
    // The same pixel gave true above, so false can come only from the failure. A failed read
    // therefore looks like an unselected pixel to the caller.
    context->device->failNextCommandBuffer();
    EXPECT_FALSE(selection->contains(1, 1, *context));
    context->device->failNextTextureCreation();
    EXPECT_FALSE(selection->contains(1, 1, *context));
}

TEST(MaskTextureTest, CopiesContentsOnlyBetweenMasksOfOneSize) {
    auto context = testing::makeTestContext();
    const MaskTexturePtr source = MaskTexture::create(10, 10, *context);
    const MaskTexturePtr same = MaskTexture::create(10, 10, *context);
    const MaskTexturePtr taller = MaskTexture::create(10, 11, *context);
    ASSERT_TRUE(source && same && taller);
    std::vector<float> values(100);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 2);
    writeMask(*source, values);

    // Widths match but heights do not, 10 against 11, so the copy is refused as a whole and the
    // 110 pixels stay 0 instead of the first ten rows being filled.
    EXPECT_FALSE(taller->copyContents(*source, *context));
    EXPECT_EQ(maskValues(*taller->texture()), std::vector<float>(110, 0.0f));
    EXPECT_TRUE(same->copyContents(*source, *context));
    EXPECT_EQ(maskValues(*same->texture()), values);
}

}  // namespace
}  // namespace velvik
