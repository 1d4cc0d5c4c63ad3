/*
 * Checks that streamPixels and streamBytes leave memory byte for byte as fillPixels and
 * std::memcpy do. Each case prepares two identical buffers, runs the ordinary call on one and the
 * streaming call on the other with the same arguments, then compares the buffers in full.
 * Comparing in full also catches bytes written before or after the requested run.
 */
#include "gpu/kernels/ColorRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

namespace velvik::gpu::kernels {
namespace {

// Streaming fills store what ordinary fills store, from any start (aligned to the pixel size),
// for every pixel size and for runs shorter and longer than a 16-byte store.
TEST(ColorRowsTest, StreamingFillsMatchOrdinaryFills) {
    // Sixteen distinct bytes, so a fill that starts at the wrong byte of the pixel gives a
    // different result.
    const std::byte pattern[16] = {std::byte{1},  std::byte{2},  std::byte{3},  std::byte{4},
                                   std::byte{5},  std::byte{6},  std::byte{7},  std::byte{8},
                                   std::byte{9},  std::byte{10}, std::byte{11}, std::byte{12},
                                   std::byte{13}, std::byte{14}, std::byte{15}, std::byte{16}};
    const std::byte zeros[16] = {};
    // Size 3 does not divide 16, so a 16-byte block cannot hold whole pixels and successive blocks
    // start at different bytes of the pixel.
    for (std::size_t pixelBytes : {1, 2, 4, 8, 16, 3}) {
        for (std::size_t offsetPixels : {0, 1, 2, 3}) {
            for (std::size_t count : {0, 1, 5, 64, 301}) {
                for (const std::byte* pixel : {pattern, zeros}) {
                    SCOPED_TRACE(::testing::Message() << "pixel bytes " << pixelBytes << ", offset "
                                                      << offsetPixels << ", count " << count);
                    // Room for 320 of the largest pixels; the furthest run ends at pixel 3 + 301 =
                    // 304, which leaves untouched 0xee bytes behind it.
                    alignas(64) std::byte expected[16 * 320], streamed[16 * 320];
                    std::fill(std::begin(expected), std::end(expected), std::byte{0xee});
                    std::fill(std::begin(streamed), std::end(streamed), std::byte{0xee});
                    const std::size_t start = offsetPixels * pixelBytes;
                    fillPixels(expected + start, count, pixel, pixelBytes);
                    streamPixels(streamed + start, count, pixel, pixelBytes);
                    EXPECT_EQ(std::vector<std::byte>(std::begin(expected), std::end(expected)),
                              std::vector<std::byte>(std::begin(streamed), std::end(streamed)));
                }
            }
        }
    }
}

// Streaming copies store what memcpy stores, whatever the alignment of either side and for
// copies shorter and longer than a 16-byte store.
TEST(ColorRowsTest, StreamingCopiesMatchOrdinaryCopies) {
    alignas(64) std::byte source[400];
    // Multiplying by 7 gives no repeat within 256 bytes, so a copy shifted by a few bytes cannot
    // match by chance.
    for (std::size_t i = 0; i < std::size(source); ++i)
        source[i] = static_cast<std::byte>(i * 7 + 3);
    for (std::size_t from : {0, 1, 8, 13}) {
        for (std::size_t to : {0, 1, 8, 15}) {
            for (std::size_t count : {0, 1, 15, 16, 17, 64, 301}) {
                SCOPED_TRACE(::testing::Message()
                             << "from " << from << ", to " << to << ", count " << count);
                // With both buffers aligned to 64, the value of to is the real misalignment of the
                // target. The furthest copy ends at byte 15 + 301 = 316 of 400.
                alignas(64) std::byte expected[400], streamed[400];
                std::fill(std::begin(expected), std::end(expected), std::byte{0xee});
                std::fill(std::begin(streamed), std::end(streamed), std::byte{0xee});
                std::memcpy(expected + to, source + from, count);
                streamBytes(streamed + to, source + from, count);
                EXPECT_EQ(std::vector<std::byte>(std::begin(expected), std::end(expected)),
                          std::vector<std::byte>(std::begin(streamed), std::end(streamed)));
            }
        }
    }
}

}  // namespace
}  // namespace velvik::gpu::kernels
