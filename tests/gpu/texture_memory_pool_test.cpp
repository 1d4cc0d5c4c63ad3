/*
 * Exercises how a device keeps the memory of released textures and hands it to later ones. A test
 * makes a device with a 1 MiB limit and a keeping rule, releases textures, then reads
 * texturePool().keptBytes() and allocatedSize() to see what stayed reserved. Later requests show
 * whether kept memory was taken, passed over or freed, in part by comparing device addresses.
 * Where a test loops over cases, each case gets a fresh device, since kept bytes left from one
 * would upset the sums of the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/Device.h"

namespace velvik::gpu {
namespace {

using testing::readBytes;

constexpr std::size_t kLimit = std::size_t{1} << 20;
// Keeps textures from 16 KiB (64 x 64 RGBA 8-bit), so that small ones show the pool at work.
constexpr TextureKeeping kKeepSmall{std::size_t{16} << 10, std::chrono::milliseconds{60'000}};

TexturePtr filledTexture(Device& device, PixelFormat format, std::int64_t width,
                         std::int64_t height, std::uint8_t value) {
    TexturePtr texture = device.makeTexture({format, width, height});
    if (texture)
        std::memset(texture->deviceData(), value, texture->byteSize());
    return texture;
}

TEST(TextureMemoryPoolTest, ReleasedMemoryServesOnlyOverwritesOfItsByteSize) {
    struct Case {
        const char* what;
        TextureDescriptor next;
        bool forOverwrite;
        bool takesKeptMemory;
    };
    // The released texture is 64 x 64 x 4 = 16384 bytes. 32 x 64 at 8 bytes a pixel is 16384 as
    // well and matches; 64 x 65 x 4 = 16640 does not.
    const Case cases[] = {
        {"same byte size, other shape and format", {PixelFormat::RGBA16Float, 32, 64}, true, true},
        {"other byte size", {PixelFormat::RGBA8Unorm, 64, 65}, true, false},
        // A zero-filled texture never gets the old pixels, even of the very same size.
        {"zero-filled", {PixelFormat::RGBA8Unorm, 64, 64}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device(kLimit, kKeepSmall);
        TexturePtr released = filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 0xA5);
        const std::byte* memory = released->deviceData();
        released.reset();
        EXPECT_EQ(device.texturePool().keptBytes(), 64u * 64u * 4u);
        EXPECT_EQ(device.allocatedSize(), 64u * 64u * 4u) << "kept memory stays reserved";

        TexturePtr next =
            c.forOverwrite ? device.makeTextureForOverwrite(c.next) : device.makeTexture(c.next);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->deviceData() == memory, c.takesKeptMemory);
        EXPECT_EQ(device.texturePool().keptBytes(), c.takesKeptMemory ? 0u : 64u * 64u * 4u);
        EXPECT_EQ(device.allocatedSize(), next->byteSize() + device.texturePool().keptBytes());
        if (!c.forOverwrite) {
            for (std::uint8_t b : readBytes(*next))
                ASSERT_EQ(b, 0);
        }
    }
}

// 63 x 64 x 4 = 16128 bytes, just under the 16384 from which memory is kept, so it goes back at
// once.
TEST(TextureMemoryPoolTest, SmallTexturesAreNotKept) {
    Device device(kLimit, kKeepSmall);
    filledTexture(device, PixelFormat::RGBA8Unorm, 63, 64, 1).reset();
    EXPECT_EQ(device.texturePool().keptBytes(), 0u);
    EXPECT_EQ(device.allocatedSize(), 0u);
}

TEST(TextureMemoryPoolTest, KeepsAQuarterOfTheLimitAtMostTheNewestFirst) {
    Device device(kLimit, kKeepSmall);
    // Five released textures of 64 KiB; the limit's quarter holds four.
    std::vector<TexturePtr> textures;
    std::vector<const std::byte*> memory;
    for (int i = 0; i < 5; ++i) {
        textures.push_back(filledTexture(device, PixelFormat::RGBA8Unorm, 128, 128, 1));
        memory.push_back(textures.back()->deviceData());
    }
    // The check on memory[0] below counts on clear() destroying the elements from the front, which
    // makes memory[0] the oldest release.
    textures.clear();
    EXPECT_EQ(device.texturePool().keptBytes(), kLimit / 4);
    EXPECT_EQ(device.allocatedSize(), kLimit / 4);
    // The oldest went: the four kept are the last released.
    for (int i = 0; i < 4; ++i) {
        TexturePtr taken = device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 128});
        ASSERT_TRUE(taken);
        EXPECT_NE(taken->deviceData(), memory[0]);
        // Held on to, so that its block cannot go back to the pool and serve the next round too.
        textures.push_back(taken);
    }
    EXPECT_EQ(device.texturePool().keptBytes(), 0u);
}

TEST(TextureMemoryPoolTest, KeptMemoryGivesWayToNewTexturesAndBuffers) {
    for (const bool buffer : {false, true}) {
        SCOPED_TRACE(buffer ? "buffer" : "texture");
        Device device(kLimit, kKeepSmall);
        filledTexture(device, PixelFormat::RGBA8Unorm, 128, 128, 1).reset();
        filledTexture(device, PixelFormat::RGBA8Unorm, 128, 64, 1).reset();
        // 64 KiB + 32 KiB; with the 960 KiB asked for next that makes 1056 KiB, over the limit of
        // 1024.
        ASSERT_EQ(device.texturePool().keptBytes(), std::size_t{96} << 10);
        // Room only once the kept memory has gone.
        const std::size_t bytes = kLimit - (std::size_t{64} << 10);
        if (buffer) {
            EXPECT_TRUE(device.makeBuffer(bytes));
        } else {
            EXPECT_TRUE(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 480, 512}));
        }
        // The pool must be emptied. The new object is a temporary, gone by the end of its own
        // statement, and 960 KiB is above the quarter that may be kept, so nothing stays reserved.
        EXPECT_EQ(device.texturePool().keptBytes(), 0u);
        EXPECT_EQ(device.allocatedSize(), 0u);
    }
}

TEST(TextureMemoryPoolTest, KeptMemoryIsFreedOnceItsTimeIsUp) {
    Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{1}});
    filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1).reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop asks the device for nothing but allocatedSize(), so the release cannot depend on
    // another request. The 30 seconds are a bound for slow machines; the wait ends as soon as the
    // memory is gone.
    while (device.allocatedSize() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(device.texturePool().keptBytes(), 0u);
    EXPECT_EQ(device.allocatedSize(), 0u);
}

// The 16 KiB texture is large enough to be kept and the 64-byte one is not, so both ways of
// release run after the device has gone. There is nothing to assert beyond getting to the end.
TEST(TextureMemoryPoolTest, TexturesOutliveTheirDevice) {
    auto device = std::make_shared<Device>(kLimit, kKeepSmall);
    TexturePtr kept = filledTexture(*device, PixelFormat::RGBA8Unorm, 64, 64, 1);
    TexturePtr small = filledTexture(*device, PixelFormat::RGBA8Unorm, 4, 4, 1);
    device.reset();
    kept.reset();  // into the pool, which goes with its last texture
    small.reset();
}

TEST(TextureMemoryPoolTest, TexturesForOverwriteAreRefusedAsOthersAre) {
    Device device(kLimit, kKeepSmall);
    filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1).reset();
    // Kept memory of the right size is waiting, so a pool asked before the refusals would hand it
    // out.
    device.failNextTextureCreation();
    EXPECT_EQ(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 64, 64}), nullptr);
    EXPECT_EQ(device.makeTextureForOverwrite({PixelFormat::Invalid, 64, 64}), nullptr);
    EXPECT_EQ(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 0, 64}), nullptr);
    EXPECT_EQ(device.texturePool().keptBytes(), 64u * 64u * 4u) << "nothing was taken";
}

}  // namespace
}  // namespace velvik::gpu
