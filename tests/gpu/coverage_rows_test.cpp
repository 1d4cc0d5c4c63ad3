/*
 * Checks the fast loops that work with rows of coverage against their portable versions. The first
 * test loads half-float coverage into floats and compares both the values and the Empty, Full or
 * Partial verdict. The second mixes rows toward a colour and scales them by coverage, each loop on
 * its own copy of the same row. The last asks the general selectors which formats have a loop.
 */
#include "gpu/kernels/CoverageRows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FastLoopTestSupport.h"
#include "gpu/Half.h"

namespace velvik::gpu::kernels {
namespace {

using testing::colorRow;
using testing::coverageValues;
using testing::expectSameRow;
using testing::kFastFormats;
using testing::kRowLengths;
using testing::Row;

class CoverageRowsTest : public testing::FastLoopTest {};

TEST_F(CoverageRowsTest, CoverageChunksLoadAndClassifyAlike) {
    struct Case {
        const char* name;
        std::vector<float> values;  // repeated to the row length
        CoverageKind kind;
    };
    const float nan = std::bit_cast<float>(0x7fc00000u);
    // Zero, anything below it and NaN count as no coverage, while one and anything above count as
    // full. In the last case the fraction sits at 3, 10, 17 and so on, so it falls in different
    // vector lanes; 0.999 becomes 2046/2048 as a half and stays below one.
    const Case cases[] = {
        {"zeros", {0.0f}, CoverageKind::Empty},
        {"zeros of both signs, negatives and NaN", {0.0f, -0.0f, -1.0f, nan}, CoverageKind::Empty},
        {"ones", {1.0f}, CoverageKind::Full},
        {"ones and values above", {1.0f, 2.0f, 65504.0f}, CoverageKind::Full},
        {"fractions", {0.0f, 0.5f, 1.0f, 0.25f}, CoverageKind::Partial},
        {"one fraction among ones",
         {1.0f, 1.0f, 1.0f, 0.999f, 1.0f, 1.0f, 1.0f},
         CoverageKind::Partial},
    };
    for (const Case& c : cases) {
        for (std::size_t length : kRowLengths) {
            SCOPED_TRACE(::testing::Message() << c.name << ", length " << length);
            std::vector<std::uint16_t> halves(length);
            for (std::size_t i = 0; i < length; ++i)
                halves[i] = floatToHalf(c.values[i % c.values.size()]);
            const auto* src = reinterpret_cast<const std::byte*>(halves.data());
            std::vector<float> portable(length), fast(length);
            const CoverageKind expected = loadCoverageChunkPortable(src, length, portable.data());
            EXPECT_EQ(loadCoverageChunkAvx2(src, length, fast.data()), expected);
            // NaN never equals itself, so the case with NaN passes only if both loaders turn it
            // into a number. Zeros of either sign compare equal.
            EXPECT_EQ(fast, portable);
            // A row shorter than the pattern may lack the value that decides: at length 1 the
            // fractions case holds just 0.0, which is Empty and not Partial.
            if (length >= c.values.size()) {
                EXPECT_EQ(expected, c.kind);
            }
        }
    }
    // One element, so that the loader gets a real destination pointer even though it has nothing
    // to load.
    std::vector<float> none(1);
    EXPECT_EQ(loadCoverageChunkAvx2(nullptr, 0, none.data()), CoverageKind::Empty);
}

TEST_F(CoverageRowsTest, FastLoopsStoreThePortableBytes) {
    // Premultiplied colours as fillWithSelection makes them, including the extremes.
    const float colors[][4] = {{1.0f, 0.5f, 0.25f, 1.0f}, {0, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}};
    std::uint32_t seed = 1;
    for (PixelFormat format : kFastFormats) {
        for (std::size_t length : kRowLengths) {
            SCOPED_TRACE(::testing::Message()
                         << "format " << static_cast<int>(format) << ", length " << length);
            const Row original = colorRow(format, length, ++seed);
            const std::vector<float> coverage = coverageValues(length, ++seed);
            // The AVX-512 loop is passed as a function to call, which leaves it to the helper
            // whether to ask for it.
            const auto mixLoops = testing::runnableFastLoops(
                mixTowardColorRowAvx2(format), [&] { return mixTowardColorRowAvx512(format); });
            const auto scaleLoops = testing::runnableFastLoops(
                scaleByCoverageRowAvx2(format), [&] { return scaleByCoverageRowAvx512(format); });
            for (const auto& color : colors) {
                Row portable = original;
                mixTowardColorRowPortable(format)(portable.data(), coverage.data(), color, length);
                for (const auto& [name, loop] : mixLoops) {
                    SCOPED_TRACE(name);
                    // The loops change the row in place, so each starts from a fresh copy;
                    // otherwise the second would mix an already mixed row.
                    Row fast = original;
                    loop(fast.data(), coverage.data(), color, length);
                    expectSameRow(format, portable, fast);
                }
            }
            // Scaling takes no colour, so it is compared once for each format and length.
            Row portable = original;
            scaleByCoverageRowPortable(format)(portable.data(), coverage.data(), length);
            for (const auto& [name, loop] : scaleLoops) {
                SCOPED_TRACE(name);
                Row fast = original;
                loop(fast.data(), coverage.data(), length);
                expectSameRow(format, portable, fast);
            }
        }
    }
}

TEST(CoverageRowsSelectionTest, EveryColourFormatHasALoopAndNoOtherFormat) {
    for (PixelFormat format :
         {PixelFormat::RG8Unorm, PixelFormat::RG16Unorm, PixelFormat::RGBA8Unorm,
          PixelFormat::BGRA8Unorm, PixelFormat::RGBA16Float, PixelFormat::RGBA32Float}) {
        EXPECT_NE(mixTowardColorRow(format), nullptr);
        EXPECT_NE(scaleByCoverageRow(format), nullptr);
    }
    // Null stands for a format without a loop, so a caller must check the pointer before calling
    // it.
    EXPECT_EQ(mixTowardColorRow(PixelFormat::R16Float), nullptr);
    EXPECT_EQ(scaleByCoverageRow(PixelFormat::Invalid), nullptr);
}

}  // namespace
}  // namespace velvik::gpu::kernels
