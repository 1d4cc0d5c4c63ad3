/*
 * Compares the fast row converters between stored pixels and floats with their scalar twins, over
 * every possible input where there are few enough and over the rounding boundaries where there are
 * not. Expected bits or bytes for chosen values pin both paths to the right answer and not just to
 * each other. The fixtures skip their tests on CPUs without the instructions, so the bodies can
 * call the fast functions directly. The remaining tests store and load rows in several formats and
 * check the colour helpers against std::pow and neutral greys.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/Half.h"
#include "gpu/HalveRows.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu {
namespace {

bool sameHalf(std::uint16_t a, std::uint16_t b) {
    // A NaN has all exponent bits set and a nonzero mantissa: 0x7e00 is one, while 0x7c00 is
    // infinity. Any two NaNs count as equal, since their payloads may differ between paths.
    const auto isNaN = [](std::uint16_t h) { return (h & 0x7c00) == 0x7c00 && (h & 0x03ff) != 0; };
    return a == b || (isNaN(a) && isNaN(b));
}

// Compares bits, so 0.0 and -0.0 count as different, which == would hide; NaNs match whatever
// their payload.
bool sameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

class HalfRowsTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no F16C instruction is reached on a CPU
    // without it.
    void SetUp() override {
        if (!f16cSupported())
            GTEST_SKIP() << "this CPU has no F16C";
    }
};

TEST_F(HalfRowsTest, FastAndScalarWideningAgreeOnEveryHalf) {
    // One entry for every 16-bit pattern, so the comparison is exhaustive.
    std::vector<std::uint16_t> halves(65536);
    for (std::size_t i = 0; i < halves.size(); ++i)
        halves[i] = static_cast<std::uint16_t>(i);
    std::vector<float> fast(halves.size()), scalar(halves.size());
    halfToFloatRowF16C(halves.data(), halves.size(), fast.data());
    halfToFloatRowScalar(halves.data(), halves.size(), scalar.data());
    for (std::size_t i = 0; i < halves.size(); ++i) {
        ASSERT_TRUE(sameFloat(fast[i], scalar[i])) << "half 0x" << std::hex << i;
    }
}

// The 2 x 2 reduction of RGBA16Float rows gives the bits of the same sums over rows loaded
// and stored as floats, on both paths, for every half value (subnormals, infinities, NaNs).
TEST_F(HalfRowsTest, HalvingAgreesWithTheFloatRowsOnEveryHalf) {
    constexpr std::size_t kCount = 65536 / 8;  // row a holds every half once
    // An output pixel takes two neighbouring pixels from each row, 8 halves of four channels,
    // hence 8 * kCount values per row.
    std::vector<std::uint16_t> a(8 * kCount), b(8 * kCount);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint16_t>(i);
        // The multiplier is odd, so modulo 65536 row b also holds every half once, but in another
        // order: it starts 12345, 52848. Each value of row a thus meets an unrelated one.
        b[i] = static_cast<std::uint16_t>(i * 40503u + 12345u);
    }
    std::vector<float> floatsA(a.size()), floatsB(b.size()), mean(4 * kCount);
    loadRowFloat4(PixelFormat::RGBA16Float, reinterpret_cast<const std::byte*>(a.data()),
                  2 * kCount, floatsA.data());
    loadRowFloat4(PixelFormat::RGBA16Float, reinterpret_cast<const std::byte*>(b.data()),
                  2 * kCount, floatsB.data());
    for (std::size_t i = 0; i < kCount; ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
            // The grouping matters: float addition is not associative, so summing in another order
            // could change the last bit. For i = 1 and c = 2 it adds values 10 and 14 of row a,
            // then 10 and 14 of row b, and stores the mean at 6.
            mean[4 * i + c] = 0.25f * ((floatsA[8 * i + c] + floatsA[8 * i + 4 + c]) +
                                       (floatsB[8 * i + c] + floatsB[8 * i + 4 + c]));
        }
    }
    std::vector<std::uint16_t> expected(4 * kCount);
    storeRowFloat4(PixelFormat::RGBA16Float, mean.data(), kCount,
                   reinterpret_cast<std::byte*>(expected.data()));
    std::vector<std::uint16_t> fast(4 * kCount), scalar(4 * kCount);
    halveRgba16FloatRowF16C(a.data(), b.data(), kCount, fast.data());
    halveRgba16FloatRowScalar(a.data(), b.data(), kCount, scalar.data());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(sameHalf(fast[i], expected[i])) << "value " << i;
        ASSERT_TRUE(sameHalf(scalar[i], expected[i])) << "value " << i;
    }
}

// Values at the edges of binary16: zeros, the largest finite value and overflow, subnormals,
// and ties that must round to even.
TEST_F(HalfRowsTest, FastAndScalarNarrowingAgreeOnEdgeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // The bits can be worked out by hand: 0.1 is 1.6 * 2^-4, so the exponent field is 15 - 4 = 11
    // (0x2c00) and the mantissa 0.6 * 1024 = 614.4, rounded to 614 (0x266), which gives 0x2e66.
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},  // below the halfway point to 65536
        {65520.0f, 0x7c00},  // halfway: rounds to even, which is infinity
        {inf, 0x7c00},
        {-inf, 0xfc00},
        {std::ldexp(1.0f, -14), 0x0400},  // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},  // tie between 0 and the smallest: even is 0
        {std::ldexp(3.0f, -25), 0x0002},  // tie between 1 and 2 subnormal steps: 2
        {std::ldexp(1.0f, -26), 0x0000},
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},  // tie: even mantissa 0
        {1.0f + std::ldexp(3.0f, -11), 0x3c02},  // tie: even mantissa 2
        {1.0f + std::ldexp(1.0f, -10), 0x3c01},
        {0.1f, 0x2e66},
        {1.0f / 3.0f, 0x3555},
    };
    std::vector<float> values;
    for (const Case& c : cases)
        values.push_back(c.value);
    // The order of these two matters: the checks at the end find the NaN at index std::size(cases)
    // and the float subnormal at the back.
    values.push_back(std::numeric_limits<float>::quiet_NaN());
    values.push_back(std::numeric_limits<float>::denorm_min());
    std::vector<std::uint16_t> fast(values.size()), scalar(values.size());
    floatToHalfRowF16C(values.data(), values.size(), fast.data());
    floatToHalfRowScalar(values.data(), values.size(), scalar.data());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(sameHalf(fast[i], scalar[i])) << "value " << values[i];
        // The two values appended after the table have no expected bits there, so they are
        // compared between the paths here and checked by property below.
        if (i < std::size(cases)) {
            EXPECT_EQ(fast[i], cases[i].bits) << "value " << values[i];
        }
    }
    EXPECT_EQ(fast.back(), 0x0000) << "float subnormals round to zero";
    EXPECT_TRUE(std::isnan(halfToFloat(fast[std::size(cases)])));
}

TEST_F(HalfRowsTest, FastAndScalarNarrowingAgreeOnASweep) {
    // Every rounding boundary between two halves in 0...2, and the tails of short rows.
    std::vector<float> values;
    // 0x4000 is the half 2.0, so the loop covers all halves from 0 to just below it, and h + 1
    // reaches 2.0 itself.
    for (std::uint32_t h = 0; h < 0x4000; ++h) {
        const float lower = halfToFloat(static_cast<std::uint16_t>(h));
        const float upper = halfToFloat(static_cast<std::uint16_t>(h + 1));
        // Exact in a float, which has mantissa bits to spare, so it is a true tie. For h = 0x3c00
        // it is 1 + 2^-11, which rounds to the even 0x3c00, while the next float above it rounds
        // to 0x3c01.
        const float middle = lower + (upper - lower) / 2;
        values.insert(values.end(),
                      {lower, middle, std::nextafter(middle, 0.0f), std::nextafter(middle, 4.0f)});
    }
    // 1, 7 and 13 are not multiples of eight, so they leave values over after full vectors of
    // eight.
    for (std::size_t length : {values.size(), std::size_t{1}, std::size_t{7}, std::size_t{13}}) {
        std::vector<std::uint16_t> fast(length), scalar(length);
        floatToHalfRowF16C(values.data(), length, fast.data());
        floatToHalfRowScalar(values.data(), length, scalar.data());
        for (std::size_t i = 0; i < length; ++i) {
            // Plain equality is enough, as the sweep contains no NaN.
            ASSERT_EQ(fast[i], scalar[i]) << "value " << values[i] << " length " << length;
        }
    }
}

class UnormRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!avx2Supported())
            GTEST_SKIP() << "this CPU has no AVX2";
    }
};

// The fast paths the CPU runs, each against the scalar one.
struct UnormPaths {
    const char* name;
    void (*widen)(const std::uint8_t*, std::size_t, float*);
    void (*narrow)(const float*, std::size_t, std::uint8_t*);
};

std::vector<UnormPaths> fastUnormPaths() {
    // AVX2 is listed without a check because UnormRowsTest has already skipped on CPUs that lack
    // it; a caller outside that fixture would need its own check.
    std::vector<UnormPaths> paths = {{"AVX2", unorm8ToFloatRowAvx2, floatToUnorm8RowAvx2}};
    if (widePixelLoopsSupported())
        paths.push_back({"AVX-512", unorm8ToFloatRowAvx512, floatToUnorm8RowAvx512});
    return paths;
}

TEST_F(UnormRowsTest, FastAndScalarWideningAgreeOnEveryByte) {
    // The 13 extra bytes wrap round to 0...12.
    std::vector<std::uint8_t> bytes(256 + 13);  // and a tail shorter than a vector
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    for (const UnormPaths& path : fastUnormPaths()) {
        // 64 divides into full vectors with nothing left over, 75 leaves 11 values and the whole
        // row of 269 leaves 13.
        for (std::size_t length : {bytes.size(), std::size_t{64}, std::size_t{75}}) {
            SCOPED_TRACE(::testing::Message() << path.name << ", length " << length);
            std::vector<float> fast(length), scalar(length);
            path.widen(bytes.data(), length, fast.data());
            unorm8ToFloatRowScalar(bytes.data(), length, scalar.data());
            for (std::size_t i = 0; i < length; ++i) {
                ASSERT_TRUE(sameFloat(fast[i], scalar[i])) << "byte " << i;
                // Agreement alone would not show that both are right, so the value is also held
                // against byte / 255. The small tolerance allows a last-bit difference from the
                // division.
                ASSERT_NEAR(fast[i], static_cast<float>(bytes[i]) / 255.0f, 1e-7f) << "byte " << i;
            }
        }
    }
}

// Out-of-range values clamp, NaN stores as 0, and values a hair either side of each rounding
// boundary (k + 1/2) / 255 land on the same byte in both paths.
TEST_F(UnormRowsTest, FastAndScalarNarrowingAgree) {
    const float inf = std::numeric_limits<float>::infinity();
    // These ten must stay first and in this order: the explicit check at the end of the test
    // narrows just them and lists their bytes.
    std::vector<float> values = {0.0f,   -0.0f,    1.0f, -1.0f,
                                 2.0f,   inf,      -inf, std::numeric_limits<float>::quiet_NaN(),
                                 1e-30f, 0.999999f};
    for (int k = 0; k < 256; ++k) {
        // The boundary for k = 255 is about 1.002, beyond the range, so it and its neighbours must
        // clamp to 255.
        const float boundary = (static_cast<float>(k) + 0.5f) / 255.0f;
        values.insert(values.end(),
                      {static_cast<float>(k) / 255.0f, boundary, std::nextafter(boundary, 0.0f),
                       std::nextafter(boundary, 2.0f)});
    }
    for (const UnormPaths& path : fastUnormPaths()) {
        // 31 and 33 sit on either side of 32, so one stops just short of a full 32 values and the
        // other runs one past it.
        for (std::size_t length : {values.size(), std::size_t{31}, std::size_t{33}}) {
            std::vector<std::uint8_t> fast(length), scalar(length);
            path.narrow(values.data(), length, fast.data());
            floatToUnorm8RowScalar(values.data(), length, scalar.data());
            EXPECT_EQ(fast, scalar) << path.name << ", length " << length;
        }
        std::vector<std::uint8_t> bytes(10);
        path.narrow(values.data(), 10, bytes.data());
        // In order: both zeros give 0, 1 gives 255, -1 clamps to 0, 2 and infinity clamp to 255,
        // -infinity and NaN give 0, 1e-30 rounds to 0, and 0.999999 * 255 = 254.9997 rounds to
        // 255.
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 255, 0, 255, 255, 0, 0, 0, 255}))
            << path.name;
    }
}

TEST(PixelRowsTest, RowsRoundTripEveryFormat) {
    // Values exact in every format: multiples of 1/255 that halves hold closely enough to
    // round back to the same byte.
    const PixelFormat formats[] = {PixelFormat::R16Float,   PixelFormat::RG8Unorm,
                                   PixelFormat::RG16Unorm,  PixelFormat::RGBA8Unorm,
                                   PixelFormat::BGRA8Unorm, PixelFormat::RGBA16Float,
                                   PixelFormat::RGBA32Float};
    constexpr std::size_t kCount = 300;  // more than one converter block
    std::vector<std::uint8_t> bytes(kCount * 16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37);
    for (PixelFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::size_t size = bytesPerPixel(format) * kCount;
        std::vector<std::byte> source(size);
        // Unorm formats take any bytes; float formats get values made by storing floats.
        std::vector<float> floats(4 * kCount);
        for (std::size_t i = 0; i < floats.size(); ++i)
            floats[i] = bytes[i] / 255.0f;
        // This first store may round. What must be lossless is the trip after it: loading these
        // bytes and storing them again has to give the same bytes.
        storeRowFloat4(format, floats.data(), kCount, source.data());
        std::vector<float> loaded(4 * kCount);
        loadRowFloat4(format, source.data(), kCount, loaded.data());
        std::vector<std::byte> stored(size);
        storeRowFloat4(format, loaded.data(), kCount, stored.data());
        EXPECT_EQ(stored, source);
        const int channels = channelCount(format);
        for (std::size_t i = 0; i < kCount; ++i) {
            for (int c = 0; c < channels; ++c) {
                ASSERT_NEAR(loaded[4 * i + c], floats[4 * i + c], 1e-3f) << "pixel " << i;
            }
            // Formats with fewer than four channels load as opaque, whatever alpha was passed when
            // storing.
            if (channels < 4) {
                ASSERT_EQ(loaded[4 * i + 3], 1.0f);
            }
        }
    }
}

TEST(ColorMathTest, UnitPowMatchesPow) {
    for (float e : {0.01f, 0.1f, 0.5f, 1.0f / 2.2f, 1.0f, 2.0f, 2.2f, 10.0f, 100.0f}) {
        // The end points must be exact, not just close, so that black stays black and white stays
        // white for any of these exponents.
        EXPECT_EQ(kernels::unitPow(0.0f, e), 0.0f);
        EXPECT_EQ(kernels::unitPow(1.0f, e), 1.0f);
        for (int i = 1; i < 4096; ++i) {
            const float x = static_cast<float>(i) / 4096.0f;
            const double expected = std::pow(static_cast<double>(x), static_cast<double>(e));
            // 1e-9 absolute: far below the resolution of any texture format.
            ASSERT_NEAR(kernels::unitPow(x, e), expected, 2e-6 * expected + 1e-9)
                << "x " << x << " e " << e;
        }
        // Far below the loop's smallest input, 1 / 4096 = 2^-12; with e = 0.5 the result should be
        // 2^-12.
        const float tiny = std::ldexp(1.0f, -24);  // the smallest half subnormal
        EXPECT_NEAR(kernels::unitPow(tiny, e), std::pow(double{tiny}, double{e}),
                    2e-6 * std::pow(double{tiny}, double{e}) + 1e-9);
    }
}

TEST(ColorMathTest, LumaKeepsNeutralGreys) {
    for (int v = 0; v <= 255; ++v) {
        const float grey = v / 255.0f;
        // Holds only if the three channel weights add up to 1 within the tolerance; otherwise
        // greys would come out lighter or darker.
        EXPECT_NEAR(kernels::luma(grey, grey, grey), grey, 1e-6f);
    }
}

}  // namespace
}  // namespace velvik::gpu
