/*
 * Compares the fast row blending loops with the portable loop, which serves as the reference. A
 * comparing test builds a BlendSetup, blends one copy of the destination row with the portable
 * loop, then gives each loop from fastLoops a fresh copy of the same row and compares the two
 * results. The last test blends nothing and only checks which setups get a fast loop.
 */
#include "gpu/kernels/BlendRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "FastLoopTestSupport.h"

namespace velvik::gpu::kernels {
namespace {

using testing::colorRow;
using testing::coverageValues;
using testing::expectSameRow;
using testing::kFastFormats;
using testing::kRowLengths;
using testing::Row;

class BlendRowsTest : public testing::FastLoopTest {};

// The fast loops this CPU can run for a setup, by name.
std::vector<std::pair<const char*, BlendRow>> fastLoops(const BlendSetup& setup) {
    // The AVX2 loop is looked up here, while the AVX-512 lookup is passed as a lambda, so
    // runnableFastLoops decides whether that call happens.
    return testing::runnableFastLoops(blendRowAvx2(setup), [&] { return blendRowAvx512(setup); });
}

// Every mode and way of weighing the source, over rows with transparent, opaque and stray
// pixels (and, in half floats, infinities, NaN and zeros of both signs).
TEST_F(BlendRowsTest, FastLoopsStoreThePortableBytes) {
    struct Weighing {
        BlendCoverage coverage;
        float opacity;
    };
    // At opacity 0.001 a source value of 255 adds only about 0.255 of an 8-bit step, so a
    // difference in rounding between two loops can show. Masked is tried at opacity 1 and below
    // it, so the mask also has to combine with an opacity.
    const Weighing weighings[] = {{BlendCoverage::Full, 1.0f},
                                  {BlendCoverage::Opacity, 0.8f},
                                  {BlendCoverage::Opacity, 0.001f},
                                  {BlendCoverage::Masked, 1.0f},
                                  {BlendCoverage::Masked, 0.6f}};
    // Raised before every generated row, so source, destination and mask get different seeds (31,
    // 32 and 33 for the first combination). The fixed start gives a combination the same seeds in
    // each run.
    std::uint32_t seed = 30;
    for (PixelFormat format : kFastFormats) {
        for (BlendMode mode : kAllBlendModes) {
            for (const Weighing& w : weighings) {
                for (std::size_t length : kRowLengths) {
                    SCOPED_TRACE(::testing::Message()
                                 << "format " << static_cast<int>(format) << ", mode "
                                 << static_cast<int>(mode) << ", coverage "
                                 << static_cast<int>(w.coverage) << ", opacity " << w.opacity
                                 << ", length " << length);
                    const BlendSetup setup{format, format, mode, w.coverage, w.opacity};
                    const Row source = colorRow(format, length, ++seed);
                    const Row destination = colorRow(format, length, ++seed);
                    const std::vector<float> mask = coverageValues(length, ++seed);
                    // Blending reads and overwrites its destination, so the untouched row is
                    // copied for each loop; sharing one copy would blend twice.
                    Row portable = destination;
                    blendRowPortable(setup)(setup, source.data(), portable.data(), mask.data(),
                                            length);
                    for (const auto& [name, loop] : fastLoops(setup)) {
                        SCOPED_TRACE(name);
                        Row fast = destination;
                        loop(setup, source.data(), fast.data(), mask.data(), length);
                        expectSameRow(format, portable, fast);
                    }
                }
            }
        }
    }
}

// Whole blocks of opaque or of transparent source pixels take shortcuts in the 8-bit loop.
TEST_F(BlendRowsTest, EightBitShortcutsStoreThePortableBytes) {
    const Row destination = testing::rgba8Row(64, 40);
    for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{0}}) {
        Row source = testing::rgba8Row(64, 41);
        for (std::size_t i = 0; i < 64; ++i) {
            // Pixel 45 breaks the uniform alpha. Counted in blocks of 16 it lies in pixels 32 to
            // 47, so the blocks before and after it stay uniform and one row holds both kinds.
            source[4 * i + 3] = std::byte(alpha);
            if (i == 45)
                source[4 * i + 3] = std::byte(200);  // one block without the shortcut
        }
        for (BlendMode mode : kAllBlendModes) {
            SCOPED_TRACE(::testing::Message()
                         << "alpha " << int(alpha) << ", mode " << static_cast<int>(mode));
            const BlendSetup setup{PixelFormat::RGBA8Unorm, PixelFormat::RGBA8Unorm, mode,
                                   BlendCoverage::Full, 1.0f};
            Row portable = destination;
            // Full coverage comes with a null mask, so a loop must not read the mask for this
            // setup.
            blendRowPortable(setup)(setup, source.data(), portable.data(), nullptr, 64);
            for (const auto& [name, loop] : fastLoops(setup)) {
                SCOPED_TRACE(name);
                Row fast = destination;
                loop(setup, source.data(), fast.data(), nullptr, 64);
                expectSameRow(PixelFormat::RGBA8Unorm, portable, fast);
            }
        }
    }
}

// A null result from blendRowAvx2 or blendRowAvx512 means that there is no fast loop for the
// setup. blendRow must still return a loop for the same setups, so callers need no format check of
// their own.
TEST(BlendRowsSelectionTest, FastLoopsCoverOnlyMatchingRgbaFormats) {
    const BlendSetup mixed{PixelFormat::RG8Unorm, PixelFormat::RGBA8Unorm, BlendMode::normal,
                           BlendCoverage::Full, 1.0f};
    EXPECT_EQ(blendRowAvx2(mixed), nullptr);
    EXPECT_NE(blendRow(mixed), nullptr);
    const BlendSetup bgra{PixelFormat::BGRA8Unorm, PixelFormat::BGRA8Unorm, BlendMode::screen,
                          BlendCoverage::Masked, 0.5f};
    EXPECT_EQ(blendRowAvx2(bgra), nullptr);
    EXPECT_EQ(blendRowAvx512(bgra), nullptr);
    EXPECT_NE(blendRow(bgra), nullptr);
}

}  // namespace
}  // namespace velvik::gpu::kernels
