#pragma once

// Helpers for the tests that hold the kernels' AVX2 row loops to their portable loops: rows of
// assorted pixels (ordinary values beside the awkward ones a texture can hold) and a byte
// comparison that reports the first pixel that differs.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "gpu/Half.h"
#include "gpu/PixelFormat.h"
#include "gpu/kernels/ColorAdjustRows.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu::testing {

using Row = std::vector<std::byte>;

// Levels settings as the kernel derives them (black, scale = 1 / (white - black) or 1e30 for a
// threshold, exponent = 1 / gamma): gamma 1 (no power), strong gammas both ways, a threshold,
// the clamped extremes of gamma (0.01 and 100), white below 1; and black next to or at 1: with a
// black point of 254 and gamma 0.01 or 0.1, the rounding of c / a at colour equal to alpha
// decides whether the power runs; with a threshold at 255, only colours above alpha (never in
// valid pixels) come out white.
inline const kernels::LevelsParameters kLevels[] = {
    {0.05f, 1.0f / 0.9f, 1.0f},
    {0.2f, 1.0f / 0.6f, 1.0f / 1.3f},
    {0.0f, 1.0f, 1.0f / 2.2f},
    {0.0f, 1.0f, 100.0f},
    {0.5f, 1e30f, 1.0f},
    {10.0f / 255, 255.0f / 190, 1.0f / 0.01f},
    {254.0f / 255, 255.0f, 1.0f / 0.01f},
    {1.0f, 1e30f, 1.0f},
    {254.0f / 255, 255.0f, 1.0f / 0.1f},
};

// Row lengths: a whole chunk, and lengths that leave a tail shorter than a step.
inline constexpr std::size_t kRowLengths[] = {256, 1, 7, 13, 100};

// A small deterministic generator, so that failures repeat.
class Assorted {
public:
    explicit Assorted(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    float unit() { return static_cast<float>(next() % 4097) / 4096.0f; }

private:
    std::uint32_t state_;
};

// RGBA8 pixels: mostly premultiplied (colour at most alpha), with opaque and transparent
// runs and some colour above alpha.
inline Row rgba8Row(std::size_t pixels, std::uint32_t seed) {
    Assorted random(seed);
    Row row(4 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t kind = random.next() % 8;
        const std::uint8_t a = kind == 0 ? 255 : (kind == 1 ? 0 : std::uint8_t(random.next()));
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = random.next();
            row[4 * i + c] = std::byte(kind == 7 ? std::uint8_t(v) : std::uint8_t(v % (a + 1u)));
        }
        row[4 * i + 3] = std::byte(a);
    }
    return row;
}

// RGBA16Float pixels: mostly premultiplied values in 0...1, with zeros of both signs, values
// above 1 and below 0, subnormals, infinities and NaN.
inline Row rgba16fRow(std::size_t pixels, std::uint32_t seed) {
    Assorted random(seed);
    const std::uint16_t specials[] = {0x0000, 0x8000, 0x3c00, 0x0001, 0x03ff, 0x7c00,
                                      0xfc00, 0x7e00, 0xbc00, 0x4400, 0x7bff, 0x3800};
    Row row(8 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float a = random.next() % 6 == 0 ? 1.0f : random.unit();
        std::uint16_t h[4];
        for (int c = 0; c < 3; ++c)
            h[c] = floatToHalf(a * random.unit());
        h[3] = floatToHalf(a);
        if (random.next() % 5 == 0)
            h[random.next() % 4] = specials[random.next() % std::size(specials)];
        std::memcpy(row.data() + 8 * i, h, sizeof h);
    }
    return row;
}

inline Row colorRow(PixelFormat format, std::size_t pixels, std::uint32_t seed) {
    return format == PixelFormat::RGBA8Unorm ? rgba8Row(pixels, seed) : rgba16fRow(pixels, seed);
}

// Coverage as the kernels pass it (0...1): runs of 0 and 1 beside fractions.
inline std::vector<float> coverageValues(std::size_t count, std::uint32_t seed) {
    Assorted random(seed);
    std::vector<float> values(count);
    for (float& v : values) {
        const std::uint32_t kind = random.next() % 4;
        v = kind == 0 ? 0.0f : (kind == 1 ? 1.0f : halfToFloat(floatToHalf(random.unit())));
    }
    return values;
}

// Same stored bytes; for half floats any NaN matches any NaN, since the scalar conversions
// (VELVIK_FORCE_SCALAR) may give a NaN another payload than F16C does.
inline void expectSameRow(PixelFormat format, const Row& expected, const Row& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    const std::size_t pixelBytes = bytesPerPixel(format);
    for (std::size_t i = 0; i < expected.size(); i += 2) {
        std::uint16_t e, a;
        std::memcpy(&e, expected.data() + i, 2);
        std::memcpy(&a, actual.data() + i, 2);
        const bool halves = format == PixelFormat::RGBA16Float || format == PixelFormat::R16Float;
        const auto isNaN = [](std::uint16_t h) {
            return (h & 0x7c00) == 0x7c00 && (h & 0x03ff) != 0;
        };
        if (e == a || (halves && isNaN(e) && isNaN(a)))
            continue;
        ADD_FAILURE() << "pixel " << i / pixelBytes << " byte " << i % pixelBytes << ": expected 0x"
                      << std::hex << e << ", got 0x" << a;
        return;
    }
}

// Base of the fixtures: the AVX2 loops run only where the CPU has them.
class FastLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fastPixelLoopsSupported())
            GTEST_SKIP() << "this CPU has no AVX2 and F16C";
    }
};

// The fast loops of one case this CPU can run, by name: the AVX2 loop, and the AVX-512 loop
// where the CPU has the instructions and avx512() gives one for the case (null where it does
// not cover it). avx512 is called only on such CPUs.
template <class Loop, class Avx512>
std::vector<std::pair<const char*, Loop>> runnableFastLoops(Loop avx2, const Avx512& avx512) {
    std::vector<std::pair<const char*, Loop>> loops = {{"AVX2", avx2}};
    if (widePixelLoopsSupported() && avx512() != nullptr)
        loops.emplace_back("AVX-512", avx512());
    return loops;
}

inline constexpr PixelFormat kFastFormats[] = {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float};

}  // namespace velvik::gpu::testing
