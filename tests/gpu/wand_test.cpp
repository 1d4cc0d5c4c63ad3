#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;
using testing::maskMatches;
using testing::readPixel;

// Sample pixels are RGBA8: 'A' is the colour the wand looks for, '.' another.
constexpr std::uint8_t kA[4] = {200, 40, 40, 255};
constexpr std::uint8_t kOther[4] = {10, 10, 120, 255};

class WandTest : public ::testing::Test {
protected:
    // A sample from rows of 'A' and '.' characters.
    TexturePtr sampleFrom(const std::vector<std::string>& rows) {
        std::vector<std::uint8_t> bytes;
        for (const std::string& row : rows) {
            for (char c : row) {
                const std::uint8_t* pixel = c == 'A' ? kA : kOther;
                bytes.insert(bytes.end(), pixel, pixel + 4);
            }
        }
        return testing::makeTexture(*context->device, PixelFormat::RGBA8Unorm,
                                    static_cast<std::int64_t>(rows[0].size()),
                                    static_cast<std::int64_t>(rows.size()), bytes);
    }
    Rgba colorAt(const Texture& sample, std::int64_t x, std::int64_t y) {
        const auto p = readPixel(sample, x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void wand(Texture& sample, Texture& mask, std::int64_t x, std::int64_t y, float tolerance = 0) {
        context->magicWandContiguous(sample, mask, x, y, colorAt(sample, 0, 0), tolerance);
    }
    // The expected selection as rows of '#' (selected) and '.'.
    static ::testing::AssertionResult selectionIs(const Texture& mask,
                                                  const std::vector<std::string>& rows) {
        return maskMatches(mask, [&](std::int64_t x, std::int64_t y) {
            return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#' ? 1.0f
                                                                                         : 0.0f;
        });
    }

    std::unique_ptr<GpuContext> context = testing::makeGeometryTestContext();
};

TEST_F(WandTest, SelectsTheFourConnectedRegionOfTheSeedOnly) {
    // The seed colour is that of (0, 0): 'A'.
    auto sample = sampleFrom({
        "AAA.A",
        "A.A.A",
        "AAA..",
        "...A.",
    });
    auto mask = makeMask(*context->device, 5, 4, 0.5f);
    wand(*sample, *mask, 1, 0);
    EXPECT_TRUE(selectionIs(*mask, {
                                       "###..",
                                       "#.#..",
                                       "###..",
                                       ".....",
                                   }));
}

TEST_F(WandTest, AnIsolatedSeedSelectsExactlyItself) {
    auto sample = sampleFrom({
        "A.A",
        ".A.",
        "A.A",
    });
    auto mask = makeMask(*context->device, 3, 3);
    wand(*sample, *mask, 1, 1);  // diagonal neighbours only: they never connect
    EXPECT_TRUE(selectionIs(*mask, {"...", ".#.", "..."}));
}

TEST_F(WandTest, TheSeedIsSelectedEvenWhenItsOwnColourIsNotEligible) {
    auto sample = sampleFrom({
        "A.A",
        "AAA",
    });
    auto mask = makeMask(*context->device, 3, 2);
    wand(*sample, *mask, 1, 0);  // '.' seed, 'A' colour: it spreads to its eligible neighbours
    EXPECT_TRUE(selectionIs(*mask, {"###", "###"}));
}

TEST_F(WandTest, AOneByOneSampleSelectsItsPixel) {
    auto sample = sampleFrom({"."});
    auto mask = makeMask(*context->device, 1, 1);
    wand(*sample, *mask, 0, 0);
    EXPECT_TRUE(selectionIs(*mask, {"#"}));
}

// Breadth-first flood fill, the plain statement of the contiguous wand's result.
std::vector<std::uint8_t> referenceFill(const std::vector<std::uint8_t>& eligible, int w, int h,
                                        int sx, int sy) {
    std::vector<std::uint8_t> selected(eligible.size(), 0);
    std::deque<int> queue{sy * w + sx};
    selected[static_cast<std::size_t>(sy * w + sx)] = 1;
    while (!queue.empty()) {
        const int p = queue.front();
        queue.pop_front();
        const int x = p % w, y = p / w;
        const int nx[4] = {x + 1, x - 1, x, x};
        const int ny[4] = {y, y, y + 1, y - 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                continue;
            const auto q = static_cast<std::size_t>(ny[k] * w + nx[k]);
            if (!selected[q] && eligible[q]) {
                selected[q] = 1;
                queue.push_back(static_cast<int>(q));
            }
        }
    }
    return selected;
}

TEST_F(WandTest, MatchesABreadthFirstFillOnIrregularRegions) {
    constexpr int w = 47, h = 31;
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        std::vector<std::string> rows(h, std::string(w, '.'));
        std::vector<std::uint8_t> eligible(w * h);
        std::bernoulli_distribution coin(0.45 + 0.02 * round);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool a = (x == 0 && y == 0) || coin(random);
                rows[y][x] = a ? 'A' : '.';
                eligible[static_cast<std::size_t>(y * w + x)] = a;
            }
        }
        auto sample = sampleFrom(rows);
        const int sx = static_cast<int>(random() % w), sy = static_cast<int>(random() % h);
        auto mask = makeMask(*context->device, w, h, 0.5f);
        wand(*sample, *mask, sx, sy);
        const auto expected = referenceFill(eligible, w, h, sx, sy);
        EXPECT_TRUE(maskMatches(*mask,
                                [&](std::int64_t x, std::int64_t y) {
                                    return expected[static_cast<std::size_t>(y * w + x)] ? 1.0f
                                                                                         : 0.0f;
                                }))
            << "round " << round << ", seed (" << sx << ", " << sy << ")";
    }
}

TEST_F(WandTest, CompareAllFourChannelsAgainstTheTolerance) {
    // Seed pixel, then pixels 10 steps away in red, green, blue and alpha (premultiplied).
    const std::vector<std::uint8_t> bytes = {
        100, 100, 100, 250,  //
        110, 100, 100, 250,  //
        100, 110, 100, 250,  //
        100, 100, 110, 250,  //
        100, 100, 100, 240,  //
    };
    auto sample = testing::makeTexture(*context->device, PixelFormat::RGBA8Unorm, 5, 1, bytes);
    const Rgba seed = colorAt(*sample, 0, 0);
    struct Case {
        float tolerance;
        const char* selected;
    };
    for (const Case& c :
         {Case{9.0f / 255, "#...."}, Case{10.0f / 255, "#####"}, Case{0.0f, "#...."}}) {
        SCOPED_TRACE(c.tolerance);
        auto contiguous = makeMask(*context->device, 5, 1);
        context->magicWandContiguous(*sample, *contiguous, 0, 0, seed, c.tolerance);
        EXPECT_TRUE(selectionIs(*contiguous, {c.selected}));

        auto everywhere = makeMask(*context->device, 5, 1);
        const WandRecord record{seed, c.tolerance, {}};
        ASSERT_TRUE(context->dispatch(context->magicWandNonContiguousPipeline, *sample,
                                      [&](ComputeCommandEncoder& e) {
                                          e.setTexture(sample.get(), 0);
                                          e.setTexture(everywhere.get(), 1);
                                          e.setBytes(&record, sizeof record, 0);
                                      }));
        EXPECT_TRUE(selectionIs(*everywhere, {c.selected}));
    }
}

TEST_F(WandTest, NonContiguousSelectsEveryMatchingPixelAndClearsTheRest) {
    auto sample = sampleFrom({"A.A", ".A.", "..A"});
    auto mask = makeMask(*context->device, 3, 3, 0.5f);
    const WandRecord record{colorAt(*sample, 0, 0), 0.0f, {}};
    ASSERT_TRUE(context->dispatch(context->magicWandNonContiguousPipeline, *sample,
                                  [&](ComputeCommandEncoder& e) {
                                      e.setTexture(sample.get(), 0);
                                      e.setTexture(mask.get(), 1);
                                      e.setBytes(&record, sizeof record, 0);
                                  }));
    EXPECT_TRUE(selectionIs(*mask, {"#.#", ".#.", "..#"}));
}

TEST_F(WandTest, LeavesTheMaskAloneWhenItCannotRun) {
    auto sample = sampleFrom({"AA.", "A.A"});
    const auto untouched = [](std::int64_t, std::int64_t) { return 0.5f; };
    struct Case {
        const char* name;
        std::int64_t seedX, seedY;
        std::function<void(Device&)> sabotage;
    };
    const Case cases[] = {
        {"seed left of the sample", -1, 0, [](Device&) {}},
        {"seed below the sample", 0, 2, [](Device&) {}},
        {"no command buffer", 0, 0, [](Device& d) { d.failNextCommandBuffer(); }},
        {"no staging texture", 0, 0, [](Device& d) { d.failNextTextureCreation(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = makeMask(*context->device, 3, 2, 0.5f);
        c.sabotage(*context->device);
        wand(*sample, *mask, c.seedX, c.seedY);
        EXPECT_TRUE(maskMatches(*mask, untouched));
    }
    auto wrongSize = makeMask(*context->device, 2, 2, 0.5f);
    wand(*sample, *wrongSize, 0, 0);
    EXPECT_TRUE(maskMatches(*wrongSize, untouched));
}

TEST_F(WandTest, LeavesTheMaskAloneWhenTheEligibilityBufferDoesNotFit) {
    auto small =
        testing::makeGeometryTestContext(64 * 64 * 4 + 64 * 64 * 2);  // sample and mask only
    auto sample = testing::makeTexture(*small->device, PixelFormat::RGBA8Unorm, 64, 64);
    auto mask = makeMask(*small->device, 64, 64, 0.5f);
    small->magicWandContiguous(*sample, *mask, 3, 3, {0, 0, 0, 0}, 0.0f);
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.5f; }));
}

class WandAntialiasTest : public WandTest {
protected:
    // An 8x8 selected square at (4, 4) in a 16x16 mask.
    TexturePtr squareSelection() {
        auto mask = makeMask(*context->device, 16, 16);
        const RectangleMaskRecord rect{4, 4, 8, 8, 0, 0};
        context->dispatch(context->fillRectMaskPipeline, *mask, [&](ComputeCommandEncoder& e) {
            e.setTexture(mask.get(), 0);
            e.setBytes(&rect, sizeof rect, 0);
        });
        return mask;
    }
    static float at(const Texture& mask, std::int64_t x, std::int64_t y) {
        return testing::maskValues(mask)[static_cast<std::size_t>(y * mask.width() + x)];
    }
};

TEST_F(WandAntialiasTest, SoftensTheEdgeFromTheUnchangedSelection) {
    auto mask = squareSelection();
    context->magicWandAntialias(*mask);
    EXPECT_EQ(at(*mask, 8, 8), 1.0f);     // well inside
    EXPECT_EQ(at(*mask, 0, 0), 0.0f);     // well outside
    EXPECT_EQ(at(*mask, 8, 4), 0.75f);    // top edge row: (0 + 2 x 4 + 4) / 16
    EXPECT_EQ(at(*mask, 8, 3), 0.25f);    // just above it: (0 + 0 + 4) / 16
    EXPECT_EQ(at(*mask, 4, 4), 0.5625f);  // corner: 3 x 3 / 16
    EXPECT_EQ(at(*mask, 3, 3), 0.0625f);
}

TEST_F(WandAntialiasTest, KeepsAFullSelectionFullUpToTheBorders) {
    auto mask = makeMask(*context->device, 5, 3, 1.0f);
    context->magicWandAntialias(*mask);
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 1.0f; }));
}

TEST_F(WandAntialiasTest, DoesNothingWithoutItsTemporaryOrACommandBuffer) {
    for (bool failTexture : {true, false}) {
        auto mask = squareSelection();
        const auto before = testing::readBytes(*mask);
        if (failTexture) {
            context->device->failNextTextureCreation();
        } else {
            context->device->failNextCommandBuffer();
        }
        context->magicWandAntialias(*mask);
        EXPECT_EQ(testing::readBytes(*mask), before)
            << (failTexture ? "texture" : "command buffer");
    }
}

}  // namespace
}  // namespace velvik::gpu
