/*
 * Tests the magic wand: the contiguous selection from a seed pixel, the selection of matching
 * pixels anywhere, the antialiasing pass and the flood fills that mark a region. Faster paths are
 * held against plain ones: referenceWand() applies the colour test pixel by pixel, fills breadth
 * first and antialiases in a separate pass, and the banded fill is held against the scanline fill.
 * A WandScratch carries working memory from run to run, so several tests repeat runs in changing
 * order to show that nothing old leaks into a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "GeometryTestContext.h"
#include "MaskTestUtil.h"
#include "gpu/Half.h"
#include "gpu/WandFloodFill.h"
#include "gpu/WandScratch.h"
#include "gpu/kernels/WandColorTest.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;
using testing::maskMatches;
using testing::readPixel;

// Sample pixels are RGBA8: 'A' is the colour the wand looks for, '.' another.
constexpr std::uint8_t kA[4] = {200, 40, 40, 255};
// Differs from kA by 190, 30 and 80 in red, green and blue: tolerance 0 tells the two apart, while
// tolerance 1 spans the whole 0 to 1 range and takes in both.
constexpr std::uint8_t kOther[4] = {10, 10, 120, 255};

// Samples are drawn as text and masks checked as text, so that the shape of a region can be seen
// in the test. Masks often start at 0.5, which is neither selected nor clear: a pixel the wand did
// not write then fails the check.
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
        // Read back from the texture, so the seed has the same rounding as the pixels it is
        // compared with, which tolerance 0 needs.
        const auto p = readPixel(sample, x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void wand(Texture& sample, Texture& mask, std::int64_t x, std::int64_t y, float tolerance = 0) {
        // The colour comes from pixel (0, 0), not from the seed (x, y), so a test can place the
        // seed on a pixel whose own colour does not match.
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

// The hole at (1, 1) stays clear; column 4 is cut off by column 3; and (3, 3) touches the region
// just at the corner of (2, 2), which does not connect.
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
    // Pixels are marked when queued, not when taken out, so a pixel enters the queue once at most
    // and the loop ends. The seed is marked without looking at eligible, as the wand selects it
    // whatever its colour.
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
            // The range check has to precede the index: at x = w - 1 the right neighbour would
            // otherwise be the first pixel of the next row.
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
        // The share of eligible pixels rises from 0.45 to 0.67, passing about 0.59, where a large
        // random four-connected grid starts to join up, so the regions range from small islands to
        // large winding ones. The fixed generator seed makes a failing round repeat.
        std::bernoulli_distribution coin(0.45 + 0.02 * round);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // wand() takes its colour from (0, 0), so that pixel must be an 'A'; no coin is
                // drawn for it.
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
    // The limit is inclusive: steps of 10 are out at 9 / 255 and in at 10 / 255, whatever the
    // rounding of the float subtraction.
    for (const Case& c :
         {Case{9.0f / 255, "#...."}, Case{10.0f / 255, "#####"}, Case{0.0f, "#...."}}) {
        SCOPED_TRACE(c.tolerance);
        auto contiguous = makeMask(*context->device, 5, 1);
        context->magicWandContiguous(*sample, *contiguous, 0, 0, seed, c.tolerance);
        EXPECT_TRUE(selectionIs(*contiguous, {c.selected}));

        // In one row a mismatch cuts off the pixels behind it, so the contiguous run says little
        // about the later channels at small tolerances. The non-contiguous run tests each pixel by
        // itself.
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

// Diagonal matches count here because each pixel is judged alone; the others go from 0.5 to 0.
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
    // The sample is 3 x 2, so y = 2 is the first row past its end. The two command buffer cases
    // fail at different points, and the mask must keep its 0.5 in both, even if other work was
    // done before the failure.
    const Case cases[] = {
        {"seed left of the sample", -1, 0, [](Device&) {}},
        {"seed below the sample", 0, 2, [](Device&) {}},
        {"no command buffer", 0, 0, [](Device& d) { d.failNextCommandBuffer(); }},
        {"no command buffer for the mask", 0, 0, [](Device& d) { d.failNextCommandBuffer(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = makeMask(*context->device, 3, 2, 0.5f);
        // Set up after the mask is made, so that the failure meets the wand's own work.
        c.sabotage(*context->device);
        wand(*sample, *mask, c.seedX, c.seedY);
        EXPECT_TRUE(maskMatches(*mask, untouched));
    }
    auto wrongSize = makeMask(*context->device, 2, 2, 0.5f);
    wand(*sample, *wrongSize, 0, 0);
    EXPECT_TRUE(maskMatches(*wrongSize, untouched));
}

TEST_F(WandTest, LeavesTheMaskAloneWhenTheEligibilityBufferDoesNotFit) {
    // 16384 + 8192 = 24576 bytes, which the two textures use up, so no further buffer can be had.
    auto small =
        testing::makeGeometryTestContext(64 * 64 * 4 + 64 * 64 * 2);  // sample and mask only
    auto sample = testing::makeTexture(*small->device, PixelFormat::RGBA8Unorm, 64, 64);
    auto mask = makeMask(*small->device, 64, 64, 0.5f);
    small->magicWandContiguous(*sample, *mask, 3, 3, {0, 0, 0, 0}, 0.0f);
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 0.5f; }));
}

// ---- the wand's working memory kept across runs ----

// Photo-like small samples: every level of a narrow band (so each tolerance step admits
// new pixels), a few far ones and the extremes; grey ones (opaque, red = green = blue) put
// the same distances on every channel, so each tolerance step meets pixels right at its
// edge.
TexturePtr randomSample(Device& device, PixelFormat format, int w, int h, std::mt19937& random,
                        bool grey = false) {
    const std::uint8_t levels[] = {0,   100, 101, 102, 103, 104, 105, 106,
                                   107, 108, 109, 110, 125, 160, 255};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(levels) - 1);
    std::vector<std::uint8_t> bytes;
    std::uint8_t greyLevel = 0;
    for (int i = 0; i < w * h * 4; ++i) {
        // One level per pixel, drawn at its first channel. It is drawn when grey is false too, so
        // skipping it there would change the random samples that the tests run on.
        if (i % 4 == 0)
            greyLevel = levels[pick(random)];
        const std::uint8_t v =
            !grey ? levels[pick(random)] : (i % 4 == 3 ? std::uint8_t{255} : greyLevel);
        if (format == PixelFormat::RGBA8Unorm) {
            bytes.push_back(v);
        } else {
            // The low byte goes first, as a little-endian machine stores a half.
            const std::uint16_t half = floatToHalf(static_cast<float>(v) / 255.0f);
            bytes.push_back(static_cast<std::uint8_t>(half & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(half >> 8));
        }
    }
    return testing::makeTexture(device, format, w, h, bytes);
}

// The contiguous wand as plainly stated: the colour test on the pixels as kernels read them,
// a breadth-first fill, then (when asked) the separate antialiasing pass.
std::vector<std::uint8_t> referenceWand(const GpuContext& context, const Texture& sample, int sx,
                                        int sy, const Rgba& seed, float tolerance, bool antialias) {
    // Takes the kernels' own colour test as given: what this reference checks is the tables, fills
    // and shortcuts around it, not the test itself. readPixel() returns floats for either format,
    // so one loop serves both.
    const int w = static_cast<int>(sample.width()), h = static_cast<int>(sample.height());
    std::vector<std::uint8_t> eligible(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::vector<float> pixel = readPixel(sample, x, y);
            eligible[static_cast<std::size_t>(y * w + x)] =
                kernels::wandColorMatches(pixel.data(), seed, tolerance);
        }
    }
    const std::vector<std::uint8_t> selected = referenceFill(eligible, w, h, sx, sy);
    // 0 and 1 become mask values 0.0 and 1.0, exact as halves, so callers can compare whole masks
    // byte by byte.
    std::vector<float> values(selected.begin(), selected.end());
    auto mask = testing::makeTexture(*context.device, PixelFormat::R16Float, w, h,
                                     testing::halfBytes(values));
    // Softened after the fill is finished, whereas the wand under test is asked for both in one
    // call.
    if (antialias)
        context.magicWandAntialias(*mask);
    return testing::readBytes(*mask);
}

TEST_F(WandTest, ReRunsWithOneScratchGiveTheResultsOfSeparateRuns) {
    constexpr int w = 37, h = 23;
    std::mt19937 random(777);
    // A drag's tolerances, with both ends and a return to an earlier value.
    const float tolerances[] = {0.0f, 4.0f / 255, 10.0f / 255, 0.5f, 1.0f, 4.0f / 255, 0.0f};
    for (PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float}) {
        for (bool antialias : {false, true}) {
            for (int round = 0; round < 4; ++round) {
                auto sample = randomSample(*context->device, format, w, h, random, round >= 2);
                // Corners and edges included: the antialiasing repeats the border there.
                const int sx = round == 0 ? 0 : static_cast<int>(random() % w);
                // Round 0 seeds on the left edge, round 1 on the bottom row; rounds 2 and 3 use
                // grey samples.
                const int sy = round == 1 ? h - 1 : static_cast<int>(random() % h);
                const Rgba seed = colorAt(*sample, sx, sy);
                // Made once per sample and used over the tolerances, as is the mask, which holds
                // the previous result when a later run starts. After 1.0, which selects the whole
                // sample, the return to 4 / 255 and 0 must shrink the selection again.
                WandScratch scratch;
                auto mask = makeMask(*context->device, w, h, 0.5f);
                for (float tolerance : tolerances) {
                    SCOPED_TRACE(::testing::Message()
                                 << (format == PixelFormat::RGBA8Unorm ? "8-bit" : "half")
                                 << (antialias ? " antialiased" : "") << " round " << round
                                 << " tolerance " << tolerance);
                    ASSERT_TRUE(context->magicWandContiguous(*sample, *mask, sx, sy, seed,
                                                             tolerance, antialias, scratch));
                    EXPECT_EQ(testing::readBytes(*mask),
                              referenceWand(*context, *sample, sx, sy, seed, tolerance, antialias));
                }
            }
        }
    }
}

// Regions a few rows tall are found by visiting only the rows around them, larger ones by
// passes over the whole sample; each run must give the plain result whichever way it went
// and whatever the runs before it left in the shared working memory (one that selected the
// whole sample first).
TEST_F(WandTest, RegionsOfAFewRowsOrOfManyGiveThePlainResultInAnyOrder) {
    constexpr int w = 40, h = 120;
    std::vector<std::string> rows(h, std::string(w, '.'));
    // Both corners are included, so paint(30, 60, 30, 60) sets one pixel.
    const auto paint = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'A';
    };
    paint(2, 0, 10, 3);      // touching the top border
    paint(15, 6, 25, 9);     // across rows that are visited in different blocks
    paint(0, 116, 39, 119);  // the bottom rows, border to border
    paint(30, 60, 30, 60);   // one pixel
    paint(38, 20, 38, 80);   // a tall thin column
    paint(12, 40, 14, 41);   // two rows, with a hole next to it at (13, 42)
    paint(12, 43, 14, 44);
    struct Run {
        const char* name;
        int x, y;
        float tolerance;
    };
    // The order is part of the test: the first run marks the whole sample, and the later ones have
    // to cope with what is left of it. The ineligible seed (13, 42) joins the two blocks above and
    // below it, 6 + 1 + 6 = 13 pixels, while a seed at (13, 40) gets just the upper 6.
    const Run runs[] = {
        {"everything", 5, 50, 1.0f},
        {"top border", 3, 0, 0.0f},
        {"across blocks", 20, 7, 0.0f},
        {"bottom border", 5, 119, 0.0f},
        {"one pixel", 30, 60, 0.0f},
        {"ineligible seed", 13, 42, 0.0f},
        {"tall column", 38, 50, 0.0f},
        {"two rows", 13, 40, 0.0f},
        {"top border again", 10, 3, 0.0f},
        {"everything again", 0, 0, 1.0f},
        {"bottom border again", 39, 116, 0.0f},
    };
    for (PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float}) {
        std::vector<std::uint8_t> bytes;
        for (const std::string& row : rows) {
            for (char c : row) {
                for (int k = 0; k < 4; ++k) {
                    const std::uint8_t v = (c == 'A' ? kA : kOther)[k];
                    if (format == PixelFormat::RGBA8Unorm) {
                        bytes.push_back(v);
                        continue;
                    }
                    const std::uint16_t half = floatToHalf(static_cast<float>(v) / 255.0f);
                    bytes.push_back(static_cast<std::uint8_t>(half & 0xFF));
                    bytes.push_back(static_cast<std::uint8_t>(half >> 8));
                }
            }
        }
        auto sample = testing::makeTexture(*context->device, format, w, h, bytes);
        // One seed colour, an 'A' from the top rectangle, serves the whole list of runs although
        // the seed pixel moves, so what the scratch derived from the colour stays valid between
        // them.
        const Rgba seed = colorAt(*sample, 3, 0);
        for (bool antialias : {false, true}) {
            WandScratch scratch;
            auto mask = makeMask(*context->device, w, h, 0.5f);
            for (const Run& run : runs) {
                SCOPED_TRACE(::testing::Message()
                             << (format == PixelFormat::RGBA8Unorm ? "8-bit " : "half ")
                             << (antialias ? "antialiased " : "") << run.name);
                ASSERT_TRUE(context->magicWandContiguous(*sample, *mask, run.x, run.y, seed,
                                                         run.tolerance, antialias, scratch));
                EXPECT_EQ(testing::readBytes(*mask), referenceWand(*context, *sample, run.x, run.y,
                                                                   seed, run.tolerance, antialias));
            }
        }
    }
}

// Wide rows are tested and written by several threads at once (blocks of rows, and the rows of
// a block): the result must still be the plain one.
TEST_F(WandTest, WideSamplesGiveThePlainResult) {
    constexpr int w = 4096, h = 40;
    std::vector<std::string> rows(h, std::string(w, '.'));
    // The step is y % 3 + 1, so rows 3, 6 and 9 are solid, and row 7 is made solid below. In row
    // 11 the pixel at x = 103 has no match above it, since row 10 holds 100, 102, 104 and so on;
    // the fill does not reach it at tolerance 0.
    for (int y = 3; y < 12; ++y)
        for (int x = 100; x < 3900; x += (y % 3) + 1)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'A';
    for (int x = 100; x < 3900; ++x)
        rows[7][static_cast<std::size_t>(x)] = 'A';
    auto sample = sampleFrom(rows);
    const Rgba seed = colorAt(*sample, 100, 7);
    WandScratch scratch;
    auto mask = makeMask(*context->device, w, h, 0.5f);
    // The whole sample first, then the small region, so the second run has to clear what the first
    // one set in the mask.
    for (const float tolerance : {1.0f, 0.0f}) {
        SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
        ASSERT_TRUE(
            context->magicWandContiguous(*sample, *mask, 100, 7, seed, tolerance, true, scratch));
        EXPECT_EQ(testing::readBytes(*mask),
                  referenceWand(*context, *sample, 100, 7, seed, tolerance, true));
    }
}

// What is derived from the mask (the canvas's reduced levels) is redone over the rows a run
// records as changed: the region's, and those of an earlier selection that it cleared, but
// not the rows that were 0 and stay 0.
TEST_F(WandTest, RecordsAsChangedTheRowsItWroteOnly) {
    constexpr int w = 40, h = 120;
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (int x = 2; x <= 10; ++x)
        rows[1][static_cast<std::size_t>(x)] = 'A';
    auto sample = sampleFrom(rows);
    std::vector<float> values(static_cast<std::size_t>(w * h), 0.0f);
    std::fill_n(values.begin() + 100 * w, w, 1.0f);  // an earlier selection's row
    auto mask = testing::makeTexture(*context->device, PixelFormat::R16Float, w, h,
                                     testing::halfBytes(values));
    WandScratch scratch;
    const Rgba seed = colorAt(*sample, 3, 1);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "clearing the earlier row" : "over zeros");
        // Taken anew before each run, so that changedSince() reports that run's writes and not the
        // earlier ones.
        const std::uint64_t before = mask->revision();
        ASSERT_TRUE(context->magicWandContiguous(*sample, *mask, 3, 1, seed, 0.0f, true, scratch));
        EXPECT_EQ(testing::readBytes(*mask),
                  referenceWand(*context, *sample, 3, 1, seed, 0.0f, true));
        const std::optional<Region> changed = mask->changedSince(before);
        ASSERT_TRUE(changed.has_value());
        // The region is row 1, but antialiasing spreads it into row 0 as well, hence the start at
        // 0. Changes are expected as full rows, so the width is that of the mask.
        EXPECT_EQ(changed->origin.y, 0);
        EXPECT_EQ(changed->size.width, w);
        // The first run has to clear row 100, so the changed rows reach past it. In the second
        // that row is already 0 and must not be counted, or derived levels would be redone for
        // nothing.
        if (run == 0)
            EXPECT_GT(changed->origin.y + changed->size.height, 100);
        else
            EXPECT_LT(changed->origin.y + changed->size.height, 100);
    }
}

TEST_F(WandTest, EachToleranceStepOfARankedSampleAdmitsTheNextLevelsOnly) {
    // One row of levels 90 ... 120 on all four channels, the seed at 105: tolerance k / 255
    // selects the k levels on each side, on every re-run. (Equal channels leave no distance
    // in the ranks that the row does not have.)
    std::vector<std::uint8_t> bytes;
    // Pixel x has level 90 + x, so the seed at x = 15 has 105. k = 3 selects levels 102 to 108, x
    // from 12 to 18, and k = 15 the whole row.
    for (int v = 90; v <= 120; ++v)
        bytes.insert(bytes.end(), 4, static_cast<std::uint8_t>(v));
    auto sample = testing::makeTexture(*context->device, PixelFormat::RGBA8Unorm, 31, 1, bytes);
    const Rgba seed = colorAt(*sample, 15, 0);
    WandScratch scratch;
    auto mask = makeMask(*context->device, 31, 1);
    // The steps go up and then back to 2 and 0, so ranks kept in the scratch have to serve smaller
    // tolerances after larger ones.
    for (int k : {0, 1, 2, 3, 7, 15, 2, 0}) {
        const float tolerance = static_cast<float>(k) / 255.0f;
        ASSERT_TRUE(
            context->magicWandContiguous(*sample, *mask, 15, 0, seed, tolerance, false, scratch));
        EXPECT_TRUE(maskMatches(
            *mask,
            [&](std::int64_t x, std::int64_t) { return std::abs(x - 15) <= k ? 1.0f : 0.0f; }))
            << "tolerance " << k;
    }
}

TEST_F(WandTest, ARankedSampleFollowsANewSeedColour) {
    // The ranks are made for one seed colour; a scratch shared with another seed (or an
    // unmatchable NaN seed) must not answer from the old ones.
    std::mt19937 random(31);
    auto sample = randomSample(*context->device, PixelFormat::RGBA8Unorm, 19, 13, random);
    WandScratch scratch;
    // NaN is unequal even to itself, so a check of the kept colour by == would not recognise it on
    // the second NaN run. No pixel matches it, which leaves just the seed pixel (5, 5) selected.
    const Rgba nan{std::nanf(""), 0, 0, 1};
    // Each colour comes twice in a row, so that the second run can reuse what the first one made;
    // the return to the first colour at the end must not be answered from the NaN runs before it.
    const Rgba seeds[] = {colorAt(*sample, 2, 2),
                          colorAt(*sample, 2, 2),
                          colorAt(*sample, 9, 4),
                          colorAt(*sample, 9, 4),
                          nan,
                          nan,
                          colorAt(*sample, 2, 2)};
    auto mask = makeMask(*context->device, 19, 13);
    for (const Rgba& seed : seeds) {
        ASSERT_TRUE(context->magicWandContiguous(*sample, *mask, 5, 5, seed, 0.2f, false, scratch));
        EXPECT_EQ(testing::readBytes(*mask),
                  referenceWand(*context, *sample, 5, 5, seed, 0.2f, false));
    }
}

TEST_F(WandTest, NonContiguousTablesDecideAsTheColourTest) {
    std::mt19937 random(5);
    auto sample = randomSample(*context->device, PixelFormat::RGBA8Unorm, 29, 17, random);
    for (float tolerance : {0.0f, 4.0f / 255, 0.2f, 1.0f}) {
        // A colour taken from the sample, one that falls between 8-bit levels (0.41 x 255 =
        // 104.55), and one with a NaN that matches nothing. In each case the kernel must come to
        // the same decision as the float test.
        for (const Rgba& seed : {colorAt(*sample, 3, 3), Rgba{0.3f, 0.41f, 0.5f, 1.0f},
                                 Rgba{std::nanf(""), 0, 0, 0}}) {
            auto mask = makeMask(*context->device, 29, 17, 0.5f);
            const WandRecord record{seed, tolerance, {}};
            ASSERT_TRUE(context->dispatch(context->magicWandNonContiguousPipeline, *sample,
                                          [&](ComputeCommandEncoder& e) {
                                              e.setTexture(sample.get(), 0);
                                              e.setTexture(mask.get(), 1);
                                              e.setBytes(&record, sizeof record, 0);
                                          }));
            EXPECT_TRUE(maskMatches(
                *mask,
                [&](std::int64_t x, std::int64_t y) {
                    const std::vector<float> pixel = readPixel(*sample, x, y);
                    return kernels::wandColorMatches(pixel.data(), seed, tolerance) ? 1.0f : 0.0f;
                }))
                << "tolerance " << tolerance;
        }
    }
}

TEST_F(WandTest, SixteenBitSamplesDecideAsTheColourTestOnEveryKindOfValue) {
    // Half floats near the seeds, every special kind (zeros of both signs, subnormals,
    // values beyond 1 and below 0, infinities, NaNs) and arbitrary bit patterns.
    const std::uint16_t specials[] = {0x0000, 0x8000, 0x0001, 0x8001, 0x03FF, 0x3C00, 0xBC00,
                                      0x7BFF, 0x7C00, 0xFC00, 0x7E00, 0xFE00, 0x7C01, 0xFFFF};
    constexpr int w = 31, h = 19;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> near(0.25f, 0.55f);
    std::vector<std::uint16_t> halves(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < halves.size(); ++i) {
        const std::uint32_t kind = random() % 4;
        // Half of the values, on average, lie near the seeds, a quarter are specials and a quarter
        // arbitrary bits.
        halves[i] = kind < 2    ? floatToHalf(near(random))
                    : kind == 2 ? specials[random() % std::size(specials)]
                                : static_cast<std::uint16_t>(random());
    }
    std::vector<std::uint8_t> bytes(halves.size() * 2);
    // Copied as bits, so that NaN patterns and the sign of zero reach the byte array unchanged.
    std::memcpy(bytes.data(), halves.data(), bytes.size());
    auto sample = testing::makeTexture(*context->device, PixelFormat::RGBA16Float, w, h, bytes);
    const float inf = std::numeric_limits<float>::infinity();
    // The first seed is pixel 10 of the sample itself, which may hold any kind of value; the
    // others add NaN, both infinities and values outside 0 to 1.
    const Rgba seeds[] = {{halfToFloat(halves[40]), halfToFloat(halves[41]),
                           halfToFloat(halves[42]), halfToFloat(halves[43])},
                          {0.3f, 0.41f, 0.5f, 1.0f},
                          {std::nanf(""), 0.3f, 0.3f, 1.0f},
                          {inf, -0.0f, 1.0e-7f, 1.0f},
                          {-inf, 0.0f, -0.2f, 2.0f}};
    // 70000 exceeds the largest finite half, 65504, so finite pixels far from a seed are within
    // reach as well. NaN and a negative tolerance are passed too, and the colour test decides what
    // they mean.
    for (const float tolerance : {0.0f, 4.0f / 255, 0.2f, 1.0f, 70000.0f, std::nanf(""), -0.1f}) {
        for (const Rgba& seed : seeds) {
            auto mask = makeMask(*context->device, w, h, 0.5f);
            const WandRecord record{seed, tolerance, {}};
            ASSERT_TRUE(context->dispatch(context->magicWandNonContiguousPipeline, *sample,
                                          [&](ComputeCommandEncoder& e) {
                                              e.setTexture(sample.get(), 0);
                                              e.setTexture(mask.get(), 1);
                                              e.setBytes(&record, sizeof record, 0);
                                          }));
            EXPECT_TRUE(maskMatches(
                *mask,
                [&](std::int64_t x, std::int64_t y) {
                    float pixel[4];
                    // Decoded from the source halves, not read back from the texture, so the
                    // expectation does not depend on how the texture is read.
                    for (std::size_t c = 0; c < 4; ++c)
                        pixel[c] = halfToFloat(halves[4 * static_cast<std::size_t>(y * w + x) + c]);
                    return kernels::wandColorMatches(pixel, seed, tolerance) ? 1.0f : 0.0f;
                }))
                << "tolerance " << tolerance << ", seed " << seed.r << " " << seed.g << " "
                << seed.b << " " << seed.a;
        }
    }
}

class WandAntialiasTest : public WandTest {
protected:
    // An 8x8 selected square at (4, 4) in a 16x16 mask.
    TexturePtr squareSelection() {
        auto mask = makeMask(*context->device, 16, 16);
        // Columns and rows 4 to 11 are selected, 4 pixels away from each border, so the treatment
        // of the borders plays no part in the values checked around the square.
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

// The weights are 1, 2, 1 across and down, over 16. Softening in place would let a pixel read
// neighbours already changed and miss these values, which are sixteenths and thus exact in half
// precision.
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

// If pixels outside the mask counted as 0, an edge would drop to 0.75 and a corner to 0.5625;
// repeating the border keeps them at 1.
TEST_F(WandAntialiasTest, KeepsAFullSelectionFullUpToTheBorders) {
    auto mask = makeMask(*context->device, 5, 3, 1.0f);
    context->magicWandAntialias(*mask);
    EXPECT_TRUE(maskMatches(*mask, [](std::int64_t, std::int64_t) { return 1.0f; }));
}

TEST_F(WandAntialiasTest, DoesNothingWithoutItsTemporaryOrACommandBuffer) {
    for (bool failTexture : {true, false}) {
        // The square is drawn by a dispatch of its own, so it must be finished before the failure
        // is set, or it would meet the failure itself.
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

// A cell map of w x h: each cell eligible with the given chance, else already selected with
// a small chance (a barrier, as an ineligible cell is), else ineligible.
std::vector<std::uint8_t> randomCells(int w, int h, double eligible, std::mt19937& random) {
    // With eligible at 1.0 each draw, being below 1, gives an eligible cell; at 0.6, a draw of
    // 0.62 gives a selected cell and 0.7 an ineligible one.
    std::uniform_real_distribution<double> draw(0, 1);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::uint8_t& cell : cells) {
        const double r = draw(random);
        cell = r < eligible          ? kWandCellEligible
               : r < eligible + 0.05 ? kWandCellSelected
                                     : kWandCellIneligible;
    }
    return cells;
}

TEST(WandFloodFillTest, BandsMarkTheCellsTheScanlineFillMarks) {
    struct Case {
        int w, h;
        double eligible;
    };
    // Maps of one cell, one row and one column; sparse, fragmented and dense maps, rows of
    // whole 64-cell blocks and of blocks and a rest; a full map (the region touches every
    // edge) and one with no eligible cell (only the seed).
    const Case cases[] = {{1, 1, 0.5},   {37, 1, 0.7},   {1, 29, 0.7},   {41, 23, 0.45},
                          {41, 23, 0.6}, {64, 40, 0.85}, {100, 9, 0.75}, {128, 6, 0.9},
                          {33, 33, 1.0}, {33, 33, 0.0}};
    std::mt19937 random(2024);
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            const std::vector<std::uint8_t> cells = randomCells(c.w, c.h, c.eligible, random);
            // Corners in the first two rounds, anywhere after.
            const int sx = round == 0 ? 0 : round == 1 ? c.w - 1 : static_cast<int>(random() % c.w);
            const int sy = round == 0 ? 0 : round == 1 ? c.h - 1 : static_cast<int>(random() % c.h);
            // Both fills write into the map they are given, so each starts from its own copy of
            // the cells.
            std::vector<std::uint8_t> expected = cells;
            ASSERT_TRUE(floodFillWandRegionByScanlines(expected.data(), c.w, c.h, sx, sy));
            // Bands of one row put a join between each pair of neighbouring rows, and a band of
            // c.h rows has none. On maps of one row, 2, 3 and 7 exceed the height and must still
            // work.
            for (const int bandRows : {1, 2, 3, 7, c.h}) {
                std::vector<std::uint8_t> actual = cells;
                EXPECT_EQ(floodFillWandRegionInBands(actual.data(), c.w, c.h, sx, sy, bandRows,
                                                     std::numeric_limits<std::size_t>::max()),
                          BandedFillResult::filled);
                // The whole map is compared, so cells that were selected beforehand or ineligible
                // must be left as they were, apart from the seed.
                EXPECT_EQ(actual, expected)
                    << c.w << " x " << c.h << " at " << c.eligible << ", seed (" << sx << ", " << sy
                    << "), bands of " << bandRows;
            }
        }
    }
}

TEST(WandFloodFillTest, BandsDeclineAMapOfTooManyRunsAndLeaveItAsItWas) {
    // A checkerboard: one run per eligible cell. The seed is an ineligible cell.
    std::vector<std::uint8_t> cells(16 * 16);
    // 128 of the 256 cells are eligible and none touches another along a row, which makes 128
    // runs, over the limit of 100.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = (i % 16 + i / 16) % 2 == 0 ? kWandCellEligible : kWandCellIneligible;
    const std::vector<std::uint8_t> before = cells;
    EXPECT_EQ(floodFillWandRegionInBands(cells.data(), 16, 16, 1, 0, 4, 100),
              BandedFillResult::declined);
    // The seed cell too must be unmarked: a caller can then start another fill on the same map.
    EXPECT_EQ(cells, before);
}

TEST(WandFloodFillTest, LargeMapsGiveTheScanlineFillsCellsWhetherBandedOrNot) {
    // Dense enough to be labelled in bands, and so fragmented that the bands decline.
    constexpr int kSide = 1024;
    std::mt19937 random(77);
    // At 0.97 the other cells are all selected ones, as 0.97 + 0.05 exceeds 1: few barriers and
    // long runs. At 0.5 the runs are short and many.
    for (const double eligible : {0.97, 0.5}) {
        const std::vector<std::uint8_t> cells = randomCells(kSide, kSide, eligible, random);
        std::vector<std::uint8_t> expected = cells;
        ASSERT_TRUE(floodFillWandRegionByScanlines(expected.data(), kSide, kSide, 500, 600));
        std::vector<std::uint8_t> actual = cells;
        // No band height or run limit is passed here, so the choice of method is the function's
        // own; whichever it takes, the cells must be those of the scanline fill.
        ASSERT_TRUE(floodFillWandRegion(actual.data(), kSide, kSide, 500, 600));
        EXPECT_TRUE(actual == expected) << "eligible " << eligible;
    }
}

}  // namespace
}  // namespace velvik::gpu
