#include "gpu/kernels/ColorAdjustRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FastLoopTestSupport.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorMath.h"

namespace velvik::gpu::kernels {
namespace {

using testing::colorRow;
using testing::coverageValues;
using testing::expectSameRow;
using testing::kFastFormats;
using testing::kLevels;
using testing::kRowLengths;
using testing::Row;
using testing::runnableFastLoops;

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
                    Row portable = original;
                    levelsRowPortable(format, withGamma)(portable.data(), values, length, p,
                                                         *scratch);
                    for (const auto& [name, loop] :
                         runnableFastLoops(levelsRowAvx2(format, withGamma),
                                           [&] { return levelsRowAvx512(format, withGamma); })) {
                        SCOPED_TRACE(name);
                        Row fast = original;
                        loop(fast.data(), values, length, p, *scratch);
                        expectSameRow(format, portable, fast);
                    }
                }
            }
        }
    }
}

// Every alpha and colour byte, row after row of one range: first a row of each alpha, which
// the 8-bit loops look up in their table once they have built the alpha's row (or compute while
// the credit is short), then rows whose neighbouring pixels differ in alpha, looked up where the
// table has every row of a block and computed otherwise. With the credit a large range starts
// with, the mixed rows come first, so that their blocks build the rows. Lent a table of every
// row (filled in two parts, as ranges of alphas apart may be), the loops read that and not
// their own. Every way gives the portable bytes.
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
        const bool withGamma = p.exponent != 1.0f;
        for (const auto& [name, loop] : runnableFastLoops(
                 levelsRowAvx2(PixelFormat::RGBA8Unorm, withGamma),
                 [&] { return levelsRowAvx512(PixelFormat::RGBA8Unorm, withGamma); })) {
            enum class Rows { builtOnTheWay, builtWithLargeCredit, shared };
            for (const Rows rows :
                 {Rows::builtOnTheWay, Rows::builtWithLargeCredit, Rows::shared}) {
                SCOPED_TRACE(::testing::Message() << name << ", exponent " << p.exponent
                                                  << ", rows " << static_cast<int>(rows));
                const bool largeCredit = rows != Rows::builtOnTheWay;
                auto scratch = std::make_unique<LevelsScratch>();
                if (largeCredit)
                    scratch->credit = 256 * levelsRowCost(withGamma);
                auto table = std::make_unique<LevelsTable>();
                if (rows == Rows::shared) {
                    const LevelsTableRows fill =
                        levelsTableRowsAvx2(PixelFormat::RGBA8Unorm, withGamma);
                    fill(*table, 100, 256, p);
                    fill(*table, 0, 100, p);
                    std::memset(scratch->own.adjusted, 0xa5, sizeof scratch->own.adjusted);
                    scratch->share(*table);
                }
                for (int pass = 0; pass < 2; ++pass) {
                    for (int i = 0; i < 256; ++i) {
                        const bool oneAlpha = (pass == 0) != largeCredit;
                        const Row row =
                            oneAlpha ? rowOf([i](int) { return i; })
                                     : rowOf([i](int colour) { return (colour * 37 + i) % 256; });
                        Row portable = row, fast = row;
                        levelsRowPortable(PixelFormat::RGBA8Unorm, withGamma)(
                            portable.data(), nullptr, 256, p, *scratch);
                        loop(fast.data(), nullptr, 256, p, *scratch);
                        expectSameRow(PixelFormat::RGBA8Unorm, portable, fast);
                        if (::testing::Test::HasFailure())
                            return;
                    }
                }
            }
        }
    }
}

// Rows of one alpha whose colours are all premultiplied (not above alpha), up to alpha itself,
// which the AVX2 8-bit loop looks up through only the part of the alpha's row they can reach;
// the last pixel's colour one above alpha (where alpha allows) in every second row, which
// needs the whole row again. Both halves of the row: alphas below 128 and from 128 on.
TEST_F(ColorAdjustRowsTest, FastEightBitLevelsMatchForPremultipliedRowsOfOneAlpha) {
    for (const LevelsParameters& p : {kLevels[1], kLevels[5]}) {
        const bool withGamma = p.exponent != 1.0f;
        for (const auto& [name, loop] : runnableFastLoops(
                 levelsRowAvx2(PixelFormat::RGBA8Unorm, withGamma),
                 [&] { return levelsRowAvx512(PixelFormat::RGBA8Unorm, withGamma); })) {
            auto scratch = std::make_unique<LevelsScratch>();
            scratch->credit = 256 * levelsRowCost(withGamma);
            for (int alpha = 0; alpha < 256; ++alpha) {
                for (const bool overAlpha : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << name << ", exponent " << p.exponent << ", alpha " << alpha
                                 << (overAlpha ? ", one over" : ""));
                    Row row(4 * 64);
                    for (int i = 0; i < 64; ++i) {
                        for (int c = 0; c < 3; ++c)
                            row[4 * i + c] = std::byte((i * 7 + c * 29) % (alpha + 1));
                        row[4 * i + 3] = std::byte(alpha);
                    }
                    row[0] = std::byte(alpha);  // the alpha's own quarter reached
                    if (overAlpha && alpha < 255)
                        row[4 * 63] = std::byte(alpha + 1);
                    Row portable = row, fast = row;
                    levelsRowPortable(PixelFormat::RGBA8Unorm, withGamma)(portable.data(), nullptr,
                                                                          64, p, *scratch);
                    loop(fast.data(), nullptr, 64, p, *scratch);
                    expectSameRow(PixelFormat::RGBA8Unorm, portable, fast);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
        }
    }
}

// Rows of one alpha but for a few pixels of other alphas (zero, faint, nearly opaque), which
// the AVX-512 8-bit loop lists sixteen at a time and looks up four at a time: lists a little
// short of a step, exactly one, a little over, and over several (every remainder of four among
// them), spread over the row or bunched at its end; with the rows built on the way, and lent
// a table of every row, which the AVX-512 loop takes a way of its own for.
TEST_F(ColorAdjustRowsTest, FastEightBitLevelsMatchForListedPixels) {
    const LevelsParameters& p = kLevels[1];
    const std::uint8_t otherAlphas[] = {0, 1, 77, 254};
    auto table = std::make_unique<LevelsTable>();
    if (const LevelsTableRows fill = levelsTableRowsAvx2(PixelFormat::RGBA8Unorm, true))
        fill(*table, 0, 256, p);  // (null only where there is no fast loop to test)
    for (const bool shared : {false, true}) {
        for (const std::size_t listed : {1u, 2u, 15u, 16u, 17u, 40u}) {
            for (const bool bunched : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << listed << " listed, bunched " << bunched << ", shared " << shared);
                Row row(4 * kRowChunkPixels);
                for (std::size_t i = 0; i < kRowChunkPixels; ++i) {
                    for (std::size_t c = 0; c < 3; ++c)
                        row[4 * i + c] = std::byte((i * 29 + 71 * c) % 256);
                    row[4 * i + 3] = std::byte(255);
                }
                for (std::size_t k = 0; k < listed; ++k) {
                    const std::size_t at = bunched ? kRowChunkPixels - 1 - k : (k * 97) % 256;
                    row[4 * at + 3] = std::byte(otherAlphas[k % std::size(otherAlphas)]);
                }
                auto scratch = std::make_unique<LevelsScratch>();
                scratch->credit = 256 * levelsRowCost(true);
                if (shared)
                    scratch->share(*table);
                Row portable = row;
                levelsRowPortable(PixelFormat::RGBA8Unorm, true)(portable.data(), nullptr,
                                                                 kRowChunkPixels, p, *scratch);
                for (const auto& [name, loop] : runnableFastLoops(
                         levelsRowAvx2(PixelFormat::RGBA8Unorm, true),
                         [] { return levelsRowAvx512(PixelFormat::RGBA8Unorm, true); })) {
                    SCOPED_TRACE(name);
                    Row fast = row;
                    loop(fast.data(), nullptr, kRowChunkPixels, p, *scratch);
                    expectSameRow(PixelFormat::RGBA8Unorm, portable, fast);
                }
            }
        }
    }
}

// Every half-float bit pattern as colour (NaN, infinities, negatives and subnormals
// included), beside alphas across the range and its awkward values, with and without a
// selection: the AVX-512 half-float loop stores what the portable one stores.
TEST_F(ColorAdjustRowsTest, WideHalfLevelsMatchForEveryHalfPattern) {
    if (!widePixelLoopsSupported())
        GTEST_SKIP() << "this CPU has no AVX-512";
    const std::uint16_t alphas[] = {0x0000, 0x8000, 0x0001, 0x03ff, 0x1400, 0x2e66, 0x3800,
                                    0x3bff, 0x3c00, 0x3c01, 0x7c00, 0x7e00, 0xbc00};
    const LevelsParameters levels[] = {kLevels[1], kLevels[3], kLevels[4]};
    constexpr std::size_t kPixels = 65536;
    const std::vector<float> coverage = testing::coverageValues(kRowChunkPixels, 5);
    for (const LevelsParameters& p : levels) {
        const bool withGamma = p.exponent != 1.0f;
        const LevelsRow portableLoop = levelsRowPortable(PixelFormat::RGBA16Float, withGamma);
        const LevelsRow wideLoop = levelsRowAvx512(PixelFormat::RGBA16Float, withGamma);
        auto scratch = std::make_unique<LevelsScratch>();
        for (const std::uint16_t alpha : alphas) {
            for (const bool selected : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "exponent " << p.exponent << ", alpha 0x" << std::hex << alpha
                             << ", selected " << selected);
                Row row(8 * kPixels);
                for (std::size_t i = 0; i < kPixels; ++i) {
                    const std::uint16_t h[4] = {static_cast<std::uint16_t>(i),
                                                static_cast<std::uint16_t>(i * 7 + 1),
                                                static_cast<std::uint16_t>(i * 31 + 5), alpha};
                    std::memcpy(row.data() + 8 * i, h, sizeof h);
                }
                Row portable = row, wide = row;
                // Row loops take a chunk at a time; a short last chunk in each row of chunks.
                for (std::size_t i = 0; i < kPixels;) {
                    const std::size_t n =
                        std::min<std::size_t>(i % 1024 == 768 ? 100 : 256, kPixels - i);
                    const float* values = selected ? coverage.data() : nullptr;
                    portableLoop(portable.data() + 8 * i, values, n, p, *scratch);
                    wideLoop(wide.data() + 8 * i, values, n, p, *scratch);
                    i += n;
                }
                expectSameRow(PixelFormat::RGBA16Float, portable, wide);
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
