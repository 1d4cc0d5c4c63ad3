/*
 * Compares the AVX2 loops that convert a row between RGBA8Unorm and RGBA16Float with a slower
 * reference. The reference loads the source into four floats a pixel and stores those in the other
 * format; the fast loop reads the same source, and expectSameRow compares the two rows. The sweep
 * covers the shared row lengths with streaming off and on, a second test takes each byte value
 * once, and the last checks format pairs for which the selectors return null.
 */
#include "gpu/kernels/ConvertRows.h"

#include <gtest/gtest.h>

#include <vector>

#include "FastLoopTestSupport.h"
#include "gpu/kernels/ColorRows.h"

namespace velvik::gpu::kernels {
namespace {

using testing::colorRow;
using testing::expectSameRow;
using testing::kRowLengths;
using testing::Row;

class ConvertRowsTest : public testing::FastLoopTest {};

// The colour view's load of one format then store of the other, as the kernel does without
// the fast loops.
Row throughColorView(PixelFormat from, PixelFormat to, const Row& source, std::size_t count) {
    std::vector<float> rgba(4 * count);
    colorRowFunctions(from).load(source.data(), count, rgba.data());
    Row converted(bytesPerPixel(to) * count);
    colorRowFunctions(to).store(rgba.data(), count, converted.data());
    return converted;
}

TEST_F(ConvertRowsTest, FastLoopsStoreTheColourViewBytes) {
    std::uint32_t seed = 50;
    for (auto [from, to] : {std::pair{PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float},
                            std::pair{PixelFormat::RGBA16Float, PixelFormat::RGBA8Unorm}}) {
        for (std::size_t length : kRowLengths) {
            SCOPED_TRACE(::testing::Message()
                         << "from " << static_cast<int>(from) << ", length " << length);
            const Row source = colorRow(from, length, ++seed);
            const Row expected = throughColorView(from, to, source, length);
            for (bool streaming : {false, true}) {
                // One pixel in, so that streaming starts with unaligned pixels.
                Row fast(bytesPerPixel(to) * (length + 1));
                // The row starts 4 bytes in for RGBA8Unorm and 8 for RGBA16Float. The extra pixel
                // allocated above keeps the last one written inside the buffer.
                std::byte* destination = fast.data() + bytesPerPixel(to);
                convertRowAvx2(from, to, streaming)(source.data(), destination, length);
                expectSameRow(to, expected, Row(destination, fast.data() + fast.size()));
            }
        }
    }
}

TEST_F(ConvertRowsTest, EveryByteValueWidensAsTheColourViewWidensIt) {
    Row bytes(256);
    for (int v = 0; v < 256; ++v)
        bytes[static_cast<std::size_t>(v)] = std::byte(v);
    // 256 bytes are 64 RGBA pixels; each one-byte channel becomes a two-byte half, so the result
    // takes 512 bytes.
    Row fast(2 * 256);
    convertRowAvx2(PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float, false)(bytes.data(),
                                                                             fast.data(), 64);
    expectSameRow(PixelFormat::RGBA16Float,
                  throughColorView(PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float, bytes, 64),
                  fast);
}

// Needs no fixture, as it compares the returned pointers and runs no loop.
TEST(ConvertRowsSelectionTest, OnlyTheTwoDisplayDepthsHaveLoops) {
    EXPECT_EQ(convertRowAvx2(PixelFormat::RG8Unorm, PixelFormat::RGBA8Unorm, false), nullptr);
    EXPECT_EQ(convertRowAvx2(PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm, true), nullptr);
    EXPECT_EQ(convertRow(PixelFormat::RGBA16Float, PixelFormat::RG16Unorm, false), nullptr);
}

}  // namespace
}  // namespace velvik::gpu::kernels
