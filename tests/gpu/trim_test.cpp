/*
 * Tests the choice of a trim colour and the rectangle left after trimming, at three levels.
 * trimColorFromEdges() is given flags and colours directly; trimBoundingRect() runs on small
 * images spelled as rows of letters; and the edge scan kernel is dispatched by hand so that its
 * raw flags and colours can be read. Flag 0 marks a uniform edge, edges are ordered top, bottom,
 * left, right, and a tie among the edge colours means no rectangle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "GeometryTestContext.h"
#include "TextureTestUtil.h"
#include "gpu/TrimDecision.h"

namespace velvik::gpu {
namespace {

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kBlack{0, 0, 0, 1};
constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};

TEST(TrimDecisionTest, TheMostFrequentUniformEdgeColourWins) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two offsets lie on either side of the tolerance: 0.0005 has to count as the same colour
    // and 0.002 as another.
    const Rgba almostWhite{1, 1, 1 - 0.0005f, 1};
    const Rgba offWhite{1, 1, 1 - 0.002f, 1};
    struct Case {
        const char* name;
        EdgeFlags flags;
        EdgeColors colors;
        std::optional<Rgba> expected;
    };
    const Case cases[] = {
        {"all one colour", {{0, 0, 0, 0}}, {{kWhite, kWhite, kWhite, kWhite}}, kWhite},
        {"two against two", {{0, 0, 0, 0}}, {{kWhite, kBlack, kBlack, kWhite}}, std::nullopt},
        {"three against one", {{0, 0, 0, 0}}, {{kBlack, kWhite, kWhite, kWhite}}, kWhite},
        {"only one uniform edge", {{1, 1, 0, 1}}, {{kWhite, kBlack, kRed, kBlue}}, kRed},
        {"two uniform edges of different colours",
         {{0, 1, 1, 0}},
         {{kWhite, kRed, kRed, kBlack}},
         std::nullopt},
        {"two of one colour, one of another",
         {{0, 0, 1, 0}},
         {{kBlue, kRed, kBlack, kBlue}},
         kBlue},
        {"no uniform edge", {{1, 1, 1, 1}}, {{kWhite, kWhite, kWhite, kWhite}}, std::nullopt},
        {"within the tolerance: one colour",
         {{0, 0, 1, 1}},
         {{kWhite, almostWhite, kRed, kRed}},
         kWhite},
        {"beyond the tolerance: two colours",
         {{0, 0, 1, 1}},
         {{kWhite, offWhite, kRed, kRed}},
         std::nullopt},
        {"the first colour seen names its tally",
         {{0, 0, 1, 1}},
         {{almostWhite, kWhite, kRed, kRed}},
         almostWhite},
        {"NaN matches nothing",
         {{0, 0, 0, 0}},
         {{Rgba{nan, 0, 0, 1}, Rgba{nan, 0, 0, 1}, kRed, kRed}},
         kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Rgba> chosen = trimColorFromEdges(c.flags, c.colors);
        // Both must agree here or the test stops, since *c.expected is read below. The colour is
        // compared exactly: the winner is the first colour of its tally, not a mean of those that
        // joined it.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (chosen) {
            EXPECT_EQ(*chosen, *c.expected);
        }
    }
}

class TrimTest : public ::testing::Test {
protected:
    // An RGBA32Float image from rows of colour keys.
    TexturePtr image(const std::vector<std::string>& rows,
                     const std::function<Rgba(char)>& colorOf) {
        // Four floats make 16 bytes a pixel. The width is taken from the first row, so the rows
        // must have equal lengths.
        std::vector<std::uint8_t> bytes;
        for (const std::string& row : rows) {
            for (char key : row) {
                const Rgba c = colorOf(key);
                const float values[4] = {c.r, c.g, c.b, c.a};
                const auto* p = reinterpret_cast<const std::uint8_t*>(values);
                bytes.insert(bytes.end(), p, p + sizeof values);
            }
        }
        return testing::makeTexture(*context->device, PixelFormat::RGBA32Float,
                                    static_cast<std::int64_t>(rows[0].size()),
                                    static_cast<std::int64_t>(rows.size()), bytes);
    }
    static Rgba basic(char key) {
        switch (key) {
            case 'W':
                return kWhite;
            case 'K':
                return kBlack;
            case 'R':
                return kRed;
            default:
                return kBlue;
        }
    }

    std::unique_ptr<GpuContext> context = testing::makeGeometryTestContext();
};

TEST_F(TrimTest, KeepsEverythingThatDiffersFromTheDominantEdgeColour) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::optional<PixelRect> expected;
    };
    // The first rectangle spans the pixels that are not white: columns 2 to 4 and rows 1 to 2, so
    // 3 x 2 at (2, 1). In the second, just the top row is uniform, so white wins by a single edge
    // and rows 1 and 2 stay. An image of one colour has nothing to keep.
    const Case cases[] = {
        {"uniform edges, one colour",
         {"WWWWWWW", "WWWRWWW", "WWRBRWW", "WWWWWWW", "WWWWWWW"},
         PixelRect{2, 1, 3, 2}},
        {"exactly one uniform edge", {"WWWW", "WRRB", "BKKR"}, PixelRect{0, 1, 4, 2}},
        {"two uniform edges of different colours", {"WWW", "WRK", "KKK"}, std::nullopt},
        {"a single colour", {"KKKK", "KKKK"}, std::nullopt},
        {"one pixel", {"R"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto texture = image(c.rows, basic);
        EXPECT_EQ(context->trimBoundingRect(*texture), c.expected);
    }
}

TEST_F(TrimTest, EdgeColoursWithinTheToleranceCountAsOne) {
    // Top row one white, bottom row another; the side columns hold both, so are not uniform.
    const std::vector<std::string> rows = {"WWWWW", "WWBWW", "WWWWW", "VVVVV"};
    for (float difference : {0.0005f, 0.002f}) {
        // At 0.0005 the V row joins white both in the vote and in the scan, and just the blue
        // pixel at (2, 1) is left. At 0.002 top and bottom are a tie of one against one.
        auto texture = image(rows, [&](char key) {
            return key == 'V' ? Rgba{1, 1 - difference, 1, 1} : basic(key);
        });
        const auto expected =
            difference < 0.001f ? std::optional<PixelRect>{{2, 1, 1, 1}} : std::nullopt;
        EXPECT_EQ(context->trimBoundingRect(*texture), expected) << difference;
    }
}

TEST_F(TrimTest, ReturnsNoneWhenTheWorkCannotRun) {
    auto texture = image({"WWW", "WRW", "WWW"}, basic);
    // Used up by the first call: the second, on the same texture, must succeed.
    context->device->failNextCommandBuffer();
    EXPECT_EQ(context->trimBoundingRect(*texture), std::nullopt);
    EXPECT_EQ(context->trimBoundingRect(*texture), (PixelRect{1, 1, 1, 1}));

    auto small = testing::makeGeometryTestContext(3 * 3 * 16 + 16);  // no room for the colours
    // The 3 x 3 texture takes 144 of the 160 bytes, and the 16 left cannot hold four edge colours.
    // The bytes are copied over because the texture above belongs to another device.
    auto tight = testing::makeTexture(*small->device, PixelFormat::RGBA32Float, 3, 3,
                                      testing::readBytes(*texture));
    EXPECT_EQ(small->trimBoundingRect(*tight), std::nullopt);
}

TEST_F(TrimTest, EdgeScanFlagsNonUniformEdgesAndReportsEdgeColours) {
    // Top, bottom and left are white; the right column has a red pixel.
    auto texture = image({"WWWWW", "WKKKR", "WWWWW"}, basic);
    auto flags = context->device->makeBuffer(sizeof(EdgeFlags));
    auto colors = context->device->makeBuffer(sizeof(EdgeColors));
    auto commandBuffer = context->commandQueue->makeCommandBuffer();
    auto* encoder = commandBuffer->makeComputeCommandEncoder();
    encoder->setComputePipelineState(context->checkEdgeUniformityPipeline);
    encoder->setTexture(texture.get(), 0);
    encoder->setBuffer(flags.get(), 0, 0);
    encoder->setBuffer(colors.get(), 0, 1);
    encoder->dispatchThreadgroups({1, 1}, {64, 1});  // 4 x 5 positions in one group of 64
    encoder->endEncoding();
    // The status is read right after commit(), without a wait, so the test counts on the work
    // being finished when commit() returns.
    commandBuffer->commit();
    ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);
    EdgeFlags f;
    EdgeColors c;
    std::memcpy(&f, flags->contents(), sizeof f);
    std::memcpy(&c, colors->contents(), sizeof c);
    // Edges: 0 top, 1 bottom, 2 left, 3 right.
    EXPECT_EQ(f.nonUniform[0], 0u);
    EXPECT_EQ(f.nonUniform[1], 0u);
    EXPECT_EQ(f.nonUniform[2], 0u);
    EXPECT_NE(f.nonUniform[3], 0u);
    // The right edge reports white too, though it is flagged: its red pixel is in the middle and
    // both its ends are white.
    for (int edge = 0; edge < 4; ++edge)
        EXPECT_EQ(c.color[edge], kWhite) << edge;
}

}  // namespace
}  // namespace velvik::gpu
