#include "gpu/kernels/ColorAdjustRows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "FastLoopTestSupport.h"
#include "gpu/kernels/ColorMath.h"

namespace velvik::gpu::kernels {
namespace {

using testing::colorRow;
using testing::coverageValues;
using testing::expectSameRow;
using testing::kFastFormats;
using testing::kRowLengths;
using testing::Row;

class ColorAdjustRowsTest : public testing::FastLoopTest {};

TEST_F(ColorAdjustRowsTest, FastInvertStoresThePortableBytes) {
    std::uint32_t seed = 10;
    for (PixelFormat format : kFastFormats) {
        for (std::size_t length : kRowLengths) {
            for (bool selected : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << static_cast<int>(format) << ", length " << length
                             << ", selected " << selected);
                const Row original = colorRow(format, length, ++seed);
                const std::vector<float> coverage = coverageValues(length, ++seed);
                const float* values = selected ? coverage.data() : nullptr;
                Row portable = original, fast = original;
                invertRowPortable(format)(portable.data(), values, length);
                invertRowAvx2(format)(fast.data(), values, length);
                expectSameRow(format, portable, fast);
            }
        }
    }
}

// Black, scale (1 / (white - black), 1e30 for a threshold) and exponent (1 / gamma) as the
// kernel derives them.
const LevelsParameters kLevels[] = {
    {0.05f, 1.0f / 0.9f, 1.0f}, {0.2f, 1.0f / 0.6f, 1.0f / 1.3f},
    {0.0f, 1.0f, 1.0f / 2.2f},  {0.0f, 1.0f, 100.0f},
    {0.5f, 1e30f, 1.0f},        {10.0f / 255, 255.0f / 190, 1.0f / 0.01f},
};

TEST_F(ColorAdjustRowsTest, FastLevelsStoreThePortableBytes) {
    std::uint32_t seed = 20;
    for (const LevelsParameters& p : kLevels) {
        const bool withGamma = p.exponent != 1.0f;
        for (PixelFormat format : kFastFormats) {
            for (std::size_t length : kRowLengths) {
                for (bool selected : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "exponent " << p.exponent << ", format "
                                                      << static_cast<int>(format) << ", length "
                                                      << length << ", selected " << selected);
                    const Row original = colorRow(format, length, ++seed);
                    const std::vector<float> coverage = coverageValues(length, ++seed);
                    const float* values = selected ? coverage.data() : nullptr;
                    auto scratch = std::make_unique<LevelsScratch>();
                    Row portable = original, fast = original;
                    levelsRowPortable(format, withGamma)(portable.data(), values, length, p,
                                                         *scratch);
                    levelsRowAvx2(format, withGamma)(fast.data(), values, length, p, *scratch);
                    expectSameRow(format, portable, fast);
                }
            }
        }
    }
}

// Every alpha and colour byte, row after row of one range: first a row of each alpha, which
// the 8-bit loop looks up in its table once it has built the alpha's row (or computes while its
// credit is short), then rows whose neighbouring pixels differ in alpha, looked up where the
// table has every row of a block and computed otherwise. Every way gives the portable bytes.
TEST_F(ColorAdjustRowsTest, FastEightBitLevelsMatchForEveryAlphaAndColour) {
    const auto rowOf = [](auto alphaOf) {
        Row row(4 * 256);
        for (int colour = 0; colour < 256; ++colour) {
            for (int c = 0; c < 3; ++c)
                row[4 * colour + c] = std::byte((colour + 85 * c) % 256);
            row[4 * colour + 3] = std::byte(alphaOf(colour));
        }
        return row;
    };
    for (const LevelsParameters& p : kLevels) {
        SCOPED_TRACE(p.exponent);
        const bool withGamma = p.exponent != 1.0f;
        auto scratch = std::make_unique<LevelsScratch>();
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 256; ++i) {
                const Row row = pass == 0
                                    ? rowOf([i](int) { return i; })
                                    : rowOf([i](int colour) { return (colour * 37 + i) % 256; });
                Row portable = row, fast = row;
                levelsRowPortable(PixelFormat::RGBA8Unorm, withGamma)(portable.data(), nullptr, 256,
                                                                      p, *scratch);
                levelsRowAvx2(PixelFormat::RGBA8Unorm, withGamma)(fast.data(), nullptr, 256, p,
                                                                  *scratch);
                expectSameRow(PixelFormat::RGBA8Unorm, portable, fast);
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// The power of the AVX2 levels loops against ColorMath's, bit for bit, over values spread
// across 0...1 (and a tail shorter than a step).
TEST_F(ColorAdjustRowsTest, FastPowerIsTheScalarOne) {
    std::vector<float> x;
    for (std::uint32_t bits = 0; bits <= 0x3f800000u; bits += 4999)
        x.push_back(std::bit_cast<float>(bits));
    x.insert(x.end(), {1.0f, 0.5f, 0.0f});
    std::vector<float> fast(x.size());
    for (float e : {0.01f, 1.0f / 2.2f, 1.0f / 1.3f, 1.0f, 2.2f, 100.0f}) {
        unitPowRowAvx2(x.data(), x.size(), e, fast.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[i]),
                      std::bit_cast<std::uint32_t>(unitPow(x[i], e)))
                << "x " << x[i] << " e " << e;
        }
    }
}

TEST(ColorAdjustRowsSelectionTest, EveryColourFormatHasLoops) {
    for (PixelFormat format :
         {PixelFormat::RG8Unorm, PixelFormat::RG16Unorm, PixelFormat::RGBA8Unorm,
          PixelFormat::BGRA8Unorm, PixelFormat::RGBA16Float, PixelFormat::RGBA32Float}) {
        EXPECT_NE(invertRow(format), nullptr);
        EXPECT_NE(levelsRow(format, false), nullptr);
        EXPECT_NE(levelsRow(format, true), nullptr);
    }
    EXPECT_EQ(invertRow(PixelFormat::R16Float), nullptr);
    EXPECT_EQ(levelsRow(PixelFormat::Invalid, true), nullptr);
}

}  // namespace
}  // namespace velvik::gpu::kernels
