// The AVX2 and AVX-512 loops of the resample kernel against their portable twins, value for
// value, each where the CPU has its instructions, on
// short rows of ordinary values beside the awkward ones a filtered row can hold (zeros of both
// signs, values outside 0...1, subnormals, infinities and NaN).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "FastLoopTestSupport.h"
#include "gpu/PixelFormat.h"
#include "gpu/kernels/ResampleRows.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu::kernels {
namespace {

bool sameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// count floats: mostly in -0.25...1.25, every eleventh one of the awkward values.
std::vector<float> assortedFloats(std::size_t count, std::uint32_t seed) {
    const float inf = std::numeric_limits<float>::infinity();
    const float awkward[] = {
        0.0f,   -0.0f,   1.0f, -1e-3f, 1.5f,
        1e-40f, -1e-40f, inf,  -inf,   std::numeric_limits<float>::quiet_NaN()};
    std::uint32_t state = seed * 2654435761u + 1;
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        values[i] = i % 11 == 5 ? awkward[(state >> 8) % std::size(awkward)]
                                : static_cast<float>(state >> 8) / 16777216.0f * 1.5f - 0.25f;
    }
    return values;
}

void expectSame(const std::vector<float>& wide, const std::vector<float>& portable) {
    ASSERT_EQ(wide.size(), portable.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
        ASSERT_TRUE(sameFloat(wide[i], portable[i]))
            << "value " << i << ": " << wide[i] << " against " << portable[i];
}

// One instruction set's loops.
struct FastLoops {
    const char* name;
    HalvingColumnsRow halvingColumns;
    WeightedRowsSum weightedRowsSum;
    PremultipliedClamp premultipliedClamp;
    WeightedRowsStore weightedRowsStore;
};

// The loops this CPU can run.
std::vector<FastLoops> runnableLoops() {
    std::vector<FastLoops> loops;
    if (fastPixelLoopsSupported()) {
        loops.push_back({"AVX2", halvingColumnsAvx2, weightedRowsSumAvx2, premultipliedClampAvx2,
                         weightedRowsStoreAvx2});
    }
    if (widePixelLoopsSupported()) {
        loops.push_back({"AVX-512", halvingColumnsAvx512, weightedRowsSumAvx512,
                         premultipliedClampAvx512, weightedRowsStoreAvx512});
    }
    return loops;
}

class ResampleRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (runnableLoops().empty())
            GTEST_SKIP() << "this CPU has neither AVX2 nor AVX-512";
    }
};

// Even and odd tap counts (halving with the cubic has eight; the triangle, four), single quads
// and runs of several, stored over sums that held other values.
TEST_F(ResampleRowsTest, HalvingColumnsMatchThePortableLoop) {
    for (const FastLoops& loops : runnableLoops()) {
        for (const std::size_t taps : {8u, 7u, 4u, 1u}) {
            for (const std::size_t columns : {4u, 8u, 12u, 16u, 20u, 28u, 36u}) {
                SCOPED_TRACE(::testing::Message()
                             << loops.name << ", " << taps << " taps, " << columns << " columns");
                // Exactly the pixels the columns' taps cover: the loops must read no further.
                const std::size_t pixels = 2 * (columns - 1) + taps;
                const std::vector<float> source = assortedFloats(4 * pixels, taps * 100 + columns);
                const std::vector<float> weights = assortedFloats(taps, 7);
                const std::vector<float> start = assortedFloats(4 * columns, 9);
                std::vector<float> wide = start, portable = start;
                loops.halvingColumns(source.data(), weights.data(), taps, columns, wide.data());
                halvingColumnsPortable(source.data(), weights.data(), taps, columns,
                                       portable.data());
                expectSame(wide, portable);
            }
        }
    }
}

// Lengths with and without a tail shorter than a step.
TEST_F(ResampleRowsTest, WeightedRowSumsMatchThePortableLoop) {
    for (const FastLoops& loops : runnableLoops()) {
        for (const std::size_t count : {1u, 3u, 8u}) {
            for (const std::size_t length : {1u, 4u, 7u, 12u, 33u, 64u, 100u, 512u}) {
                SCOPED_TRACE(::testing::Message()
                             << loops.name << ", " << count << " rows of " << length);
                std::vector<std::vector<float>> rows;
                std::vector<const float*> pointers;
                for (std::size_t t = 0; t < count; ++t)
                    rows.push_back(assortedFloats(length, static_cast<std::uint32_t>(t + length)));
                for (const auto& row : rows)
                    pointers.push_back(row.data());
                const std::vector<float> weights = assortedFloats(count, 3);
                std::vector<float> wide(length), portable(length);
                loops.weightedRowsSum(pointers.data(), weights.data(), count, length, wide.data());
                weightedRowsSumPortable(pointers.data(), weights.data(), count, length,
                                        portable.data());
                expectSame(wide, portable);
            }
        }
    }
}

// Both formats, clamped (bicubic) and not (bilinear), pixel counts with and without a tail
// shorter than a step, on sums that leave the range, are NaN or infinite.
TEST_F(ResampleRowsTest, OnePassRowStoreMatchesThePortableSteps) {
    for (const FastLoops& loops : runnableLoops()) {
        for (const PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float}) {
            ASSERT_TRUE(weightedRowsStoreFormat(format));
            const std::size_t bytesPerPixel = format == PixelFormat::RGBA8Unorm ? 4 : 8;
            for (const bool clampResult : {true, false}) {
                for (const std::size_t count : {1u, 8u}) {
                    for (const std::size_t pixels : {1u, 3u, 4u, 7u, 8u, 9u, 16u, 19u, 23u, 128u}) {
                        SCOPED_TRACE(::testing::Message()
                                     << loops.name << ", " << static_cast<int>(format)
                                     << (clampResult ? " clamped, " : ", ") << count << " rows of "
                                     << pixels << " pixels");
                        std::vector<std::vector<float>> rows;
                        std::vector<const float*> pointers;
                        for (std::size_t t = 0; t < count; ++t) {
                            rows.push_back(
                                assortedFloats(4 * pixels, static_cast<std::uint32_t>(t + pixels)));
                        }
                        for (const auto& row : rows)
                            pointers.push_back(row.data());
                        const std::vector<float> weights = assortedFloats(count, 5);
                        // Two bytes past the row show a store that runs over.
                        std::vector<std::byte> wide(pixels * bytesPerPixel + 2, std::byte{0x5a});
                        std::vector<std::byte> portable = wide;
                        loops.weightedRowsStore(pointers.data(), weights.data(), count, pixels,
                                                format, clampResult, wide.data());
                        weightedRowsStorePortable(pointers.data(), weights.data(), count, pixels,
                                                  format, clampResult, portable.data());
                        testing::expectSameRow(format, portable, wide);
                        EXPECT_EQ(wide.back(), std::byte{0x5a});
                    }
                }
            }
        }
    }
}

TEST_F(ResampleRowsTest, PremultipliedClampMatchesThePortableLoop) {
    for (const FastLoops& loops : runnableLoops()) {
        for (const std::size_t count : {1u, 3u, 4u, 37u, 128u}) {
            SCOPED_TRACE(::testing::Message() << loops.name << ", " << count << " pixels");
            std::vector<float> wide =
                assortedFloats(4 * count + 1, static_cast<std::uint32_t>(count));
            std::vector<float> portable = wide;
            loops.premultipliedClamp(wide.data(), count);
            premultipliedClampPortable(portable.data(), count);
            // (The float past the pixels shows a store that runs over.)
            expectSame(wide, portable);
            for (std::size_t i = 0; i < 4 * count; ++i)
                EXPECT_TRUE(wide[i] >= 0.0f && wide[i] <= 1.0f) << wide[i];
        }
    }
}

}  // namespace
}  // namespace velvik::gpu::kernels
