#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "AddressSpaceLimit.h"
#include "TextureTestUtil.h"
#include "gpu/Device.h"

namespace velvik::gpu {
namespace {

using testing::readBytes;

constexpr std::size_t kLimit = std::size_t{1} << 20;
// Keeps textures from 16 KiB (64 x 64 RGBA 8-bit), so that small ones show the pool at work.
constexpr MemoryKeeping kKeepSmall{std::size_t{16} << 10, std::chrono::milliseconds{60'000}};

TexturePtr filledTexture(Device& device, PixelFormat format, std::int64_t width,
                         std::int64_t height, std::uint8_t value) {
    TexturePtr texture = device.makeTexture({format, width, height});
    if (texture)
        std::memset(texture->deviceData(), value, texture->byteSize());
    return texture;
}

// A texture or a buffer of the given kind; its memory, and whether it reads as zeros.
struct Made {
    std::shared_ptr<void> holder;
    const std::byte* memory = nullptr;
    bool zeroed = false;
};

enum class Kind { texture, textureForOverwrite, buffer, bufferForOverwrite };

std::size_t byteSizeOf(const TextureDescriptor& descriptor) {
    return static_cast<std::size_t>(descriptor.width * descriptor.height) *
           bytesPerPixel(descriptor.format);
}

Made make(Device& device, Kind kind, const TextureDescriptor& descriptor) {
    const std::size_t bytes = byteSizeOf(descriptor);
    const auto isZero = [](const std::byte* data, std::size_t length) {
        return std::all_of(data, data + length, [](std::byte b) { return b == std::byte{0}; });
    };
    if (kind == Kind::texture || kind == Kind::textureForOverwrite) {
        TexturePtr texture = kind == Kind::texture ? device.makeTexture(descriptor)
                                                   : device.makeTextureForOverwrite(descriptor);
        if (!texture)
            return {};
        return {texture, texture->deviceData(), isZero(texture->deviceData(), bytes)};
    }
    BufferPtr buffer =
        kind == Kind::buffer ? device.makeBuffer(bytes) : device.makeBufferForOverwrite(bytes);
    if (!buffer)
        return {};
    return {buffer, buffer->contents(), isZero(buffer->contents(), bytes)};
}

TEST(DeviceMemoryPoolTest, ReleasedMemoryServesOnlyOverwritesOfItsByteSize) {
    struct Case {
        const char* what;
        bool releaseBuffer;
        Kind next;
        TextureDescriptor descriptor;
        bool takesKeptMemory;
    };
    constexpr TextureDescriptor kSame{PixelFormat::RGBA16Float, 32, 64};
    constexpr TextureDescriptor kLonger{PixelFormat::RGBA8Unorm, 64, 65};
    constexpr TextureDescriptor kShorter{PixelFormat::RGBA8Unorm, 64, 63};
    const Case cases[] = {
        {"texture, same byte size, other shape and format", false, Kind::textureForOverwrite, kSame,
         true},
        {"texture, longer", false, Kind::textureForOverwrite, kLonger, false},
        {"texture into buffer", false, Kind::bufferForOverwrite, kSame, true},
        {"buffer into buffer", true, Kind::bufferForOverwrite, kSame, true},
        {"buffer into texture", true, Kind::textureForOverwrite, kSame, true},
        {"buffer, shorter", true, Kind::bufferForOverwrite, kShorter, false},
        // Zero-filled memory never gets the old bytes, even of the very same size.
        {"zero-filled texture", false, Kind::texture, kSame, false},
        {"zero-filled buffer", true, Kind::buffer, kSame, false},
    };
    constexpr std::size_t kBytes = 64u * 64u * 4u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device(kLimit, kKeepSmall);
        const std::byte* memory = nullptr;
        if (c.releaseBuffer) {
            BufferPtr released = device.makeBuffer(kBytes);
            std::memset(released->contents(), 0xA5, kBytes);
            memory = released->contents();
        } else {
            memory = filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 0xA5)->deviceData();
        }
        EXPECT_EQ(device.memoryPool().keptBytes(), kBytes);
        EXPECT_EQ(device.allocatedSize(), kBytes) << "kept memory stays reserved";

        EXPECT_EQ(device.memoryPool().counters().freshBytes, kBytes);
        EXPECT_EQ(device.memoryPool().counters().reusedBytes, 0u);

        const Made next = make(device, c.next, c.descriptor);
        ASSERT_TRUE(next.holder);
        EXPECT_EQ(next.memory == memory, c.takesKeptMemory);
        // The pool's counters tell the two apart: kept memory counts as reused, anything else
        // as fresh, when it is large enough to be kept.
        const std::size_t nextBytes = byteSizeOf(c.descriptor);
        const bool countsFresh = !c.takesKeptMemory && nextBytes >= kKeepSmall.minBytes;
        EXPECT_EQ(device.memoryPool().counters().reusedBytes, c.takesKeptMemory ? kBytes : 0u);
        EXPECT_EQ(device.memoryPool().counters().freshBytes,
                  kBytes + (countsFresh ? nextBytes : 0u));
        EXPECT_EQ(device.memoryPool().keptBytes(), c.takesKeptMemory ? 0u : kBytes);
        EXPECT_EQ(device.allocatedSize(),
                  byteSizeOf(c.descriptor) + device.memoryPool().keptBytes());
        if (c.next == Kind::texture || c.next == Kind::buffer) {
            EXPECT_TRUE(next.zeroed);
        }
    }
}

// A block readied ahead of an edit is made on the pool's thread, reserved and counted fresh
// there, and the edit then takes it as kept memory; asking again while one is kept, or for a
// block too small or too large to keep, readies nothing more.
TEST(DeviceMemoryPoolTest, ABlockReadiedAheadServesTheNextEdit) {
    Device device(kLimit, kKeepSmall);
    DeviceMemoryPool& pool = device.memoryPool();
    constexpr std::size_t kBytes = 64u * 64u * 4u;
    device.makeBuffer(kBytes).reset();  // the pool's thread runs once a block is kept
    const BufferPtr held = device.makeBufferForOverwrite(kBytes);  // none is kept now
    ASSERT_TRUE(held);
    EXPECT_FALSE(pool.prepare(kKeepSmall.minBytes - 1));
    EXPECT_FALSE(pool.prepare(kLimit / DeviceMemoryPool::kLimitShare + 1));

    constexpr std::size_t kOther = 128u * 64u * 4u;
    ASSERT_TRUE(pool.prepare(kOther));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.keptBytes() != kOther && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pool.keptBytes(), kOther);
    EXPECT_TRUE(pool.prepare(kOther));  // one is kept already
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.keptBytes(), kOther);

    const DeviceMemoryPool::Counters before = pool.counters();
    const TexturePtr texture =
        device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 64, StorageMode::Private,
                                        TextureUsageShaderRead | TextureUsageShaderWrite});
    ASSERT_TRUE(texture);
    EXPECT_EQ(pool.counters().reusedBytes, before.reusedBytes + kOther);
    EXPECT_EQ(pool.counters().freshBytes, before.freshBytes);
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_EQ(device.allocatedSize(), kBytes + kOther);
}

// An edit that comes straight after its block was asked for (a document shown and edited at
// once, a press and a quick release) takes that block, waiting while it is made, or makes its
// own after giving the request up: never two blocks held for one edit.
TEST(DeviceMemoryPoolTest, AnEditWhileItsBlockIsReadiedHoldsOneBlock) {
    Device device(kLimit, kKeepSmall);
    DeviceMemoryPool& pool = device.memoryPool();
    constexpr std::size_t kBytes = 64u * 64u * 4u;
    device.makeBuffer(kBytes).reset();  // the pool's thread runs once a block is kept
    const BufferPtr held = device.makeBufferForOverwrite(kBytes);
    ASSERT_TRUE(held);
    std::vector<TexturePtr> edits;  // held, so that none comes back to the pool
    for (std::size_t round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        constexpr std::size_t kEdit = 128u * 64u * 4u;
        ASSERT_TRUE(pool.prepare(kEdit));
        edits.push_back(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 64}));
        ASSERT_TRUE(edits.back());
        EXPECT_EQ(device.allocatedSize(), kBytes + round * kEdit);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(pool.keptBytes(), 0u);
        EXPECT_EQ(device.allocatedSize(), kBytes + round * kEdit);
    }
}

// Waits (up to ten seconds) until the pool keeps bytes in all.
bool keepsInTime(const DeviceMemoryPool& pool, std::size_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.keptBytes() != bytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pool.keptBytes() == bytes;
}

// The memory held ready for the document on show stays past the time other kept blocks have,
// comes back after an edit took it and kept its memory, and goes once nothing holds it.
TEST(DeviceMemoryPoolTest, ABlockHeldReadyOutlivesItsTimeAndIsReadiedAgainAfterAnEdit) {
    // Other blocks go at once; readying again waits a little.
    Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{1},
                           std::chrono::milliseconds{20}});
    DeviceMemoryPool& pool = device.memoryPool();
    constexpr std::size_t kBytes = 128u * 64u * 4u;
    device.makeBuffer(kBytes).reset();  // the pool's thread runs once a block is kept
    EXPECT_EQ(pool.holdReady(kKeepSmall.minBytes - 1).bytes(), 0u) << "too small to keep";

    std::optional<ReadyBlockHold> hold = pool.holdReady(kBytes);
    ASSERT_TRUE(keepsInTime(pool, kBytes));
    filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1).reset();  // kept for 1 ms
    ASSERT_TRUE(keepsInTime(pool, kBytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool.keptBytes(), kBytes);

    const DeviceMemoryPool::Counters before = pool.counters();
    const TexturePtr edit = device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 64});
    ASSERT_TRUE(edit);
    EXPECT_EQ(pool.counters().reusedBytes, before.reusedBytes + kBytes);
    ASSERT_TRUE(keepsInTime(pool, kBytes)) << "readied again while the edit keeps its block";
    EXPECT_EQ(pool.counters().freshBytes, before.freshBytes + kBytes);
    EXPECT_EQ(device.allocatedSize(), 2 * kBytes);

    hold.reset();
    EXPECT_TRUE(keepsInTime(pool, 0));
    EXPECT_EQ(device.allocatedSize(), kBytes);
}

// Waits (up to ten seconds) until the pool has made no fresh block for a tenth of a second.
bool settles(const DeviceMemoryPool& pool) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t made = pool.counters().freshBytes;
    // Quiet for three looks in a row: on a loaded machine the pool's thread may not have begun
    // readying by the first.
    int quietLooks = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t now = pool.counters().freshBytes;
        quietLooks = now == made ? quietLooks + 1 : 0;
        if (quietLooks == 3)
            return true;
        made = now;
    }
    return false;
}

// Several sizes held ready keep what fits in the pool's share of the limit and then make
// nothing more: a size whose block would evict another held one is not readied, before or after
// an edit takes a held block, and one too large for the share is never readied.
TEST(DeviceMemoryPoolTest, SizesHeldReadyTogetherSettle) {
    constexpr std::size_t kShare = kLimit / DeviceMemoryPool::kLimitShare;
    constexpr std::size_t kKiB = 1024;
    const struct {
        const char* name;
        std::vector<std::size_t> held;
        std::vector<std::size_t> kept;  // the sizes kept once settled
    } cases[] = {
        {"fit together", {96 * kKiB, 128 * kKiB}, {96 * kKiB, 128 * kKiB}},
        {"do not fit together", {160 * kKiB, 128 * kKiB}, {160 * kKiB}},
        {"three, the last fits beside the first",
         {160 * kKiB, 128 * kKiB, 64 * kKiB},
         {160 * kKiB, 64 * kKiB}},
        {"too large alone", {kShare + 4 * kKiB}, {}},
        {"too large alone beside one that fits", {kShare + 4 * kKiB, 96 * kKiB}, {96 * kKiB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{60'000},
                               std::chrono::milliseconds{1}});
        DeviceMemoryPool& pool = device.memoryPool();
        device.makeBuffer(std::size_t{16} << 10).reset();  // starts the pool's thread
        ASSERT_TRUE(keepsInTime(pool, std::size_t{16} << 10));
        ASSERT_TRUE(pool.releaseAll());
        std::vector<ReadyBlockHold> holds;
        std::size_t expected = 0;
        for (const std::size_t bytes : c.held)
            holds.push_back(pool.holdReady(bytes));
        for (const std::size_t bytes : c.kept)
            expected += bytes;
        ASSERT_TRUE(settles(pool));
        EXPECT_EQ(pool.keptBytes(), expected);
        EXPECT_EQ(pool.counters().freshBytes, std::size_t{16 << 10} + expected);

        // An edit takes each kept block in turn and keeps it: each is readied again once, and
        // the pool settles again.
        for (const std::size_t bytes : c.kept) {
            SCOPED_TRACE(bytes);
            const BufferPtr edit = device.makeBufferForOverwrite(bytes);
            ASSERT_TRUE(edit);
            const std::size_t before = pool.counters().freshBytes;
            ASSERT_TRUE(settles(pool));
            EXPECT_EQ(pool.counters().freshBytes, before + bytes);
            EXPECT_EQ(pool.keptBytes(), expected);
        }
        EXPECT_LE(pool.keptBytes(), kShare);
    }
}

// Over the pool's share, the block held ready stays and the oldest other goes, though the held
// one is older still.
TEST(DeviceMemoryPoolTest, ABlockHeldReadyIsEvictedLast) {
    // Nothing expires, and a held block evicted would not be readied again within the test.
    Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{60'000},
                           std::chrono::milliseconds{60'000}});
    DeviceMemoryPool& pool = device.memoryPool();
    constexpr std::size_t kHeld = 128u << 10;
    device.makeBuffer(kHeld).reset();  // starts the pool's thread, and keeps the held size
    const ReadyBlockHold hold = pool.holdReady(kHeld);
    ASSERT_TRUE(keepsInTime(pool, kHeld));

    // Three released blocks of 64 KiB beside it pass the share (256 KiB) by one.
    std::vector<TexturePtr> edits;
    std::vector<const std::byte*> memory;
    for (int i = 0; i < 3; ++i) {
        edits.push_back(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 128}));
        ASSERT_TRUE(edits.back());
        memory.push_back(edits.back()->deviceData());
    }
    edits.clear();
    EXPECT_EQ(pool.keptBytes(), kLimit / DeviceMemoryPool::kLimitShare);

    const DeviceMemoryPool::Counters before = pool.counters();
    const BufferPtr edit = device.makeBufferForOverwrite(kHeld);
    ASSERT_TRUE(edit);
    EXPECT_EQ(pool.counters().reusedBytes, before.reusedBytes + kHeld) << "the held block stayed";
    for (int i = 0; i < 2; ++i) {
        const TexturePtr taken =
            device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 128});
        ASSERT_TRUE(taken);
        EXPECT_NE(taken->deviceData(), memory[0]) << "the oldest of the others went";
        edits.push_back(taken);
    }
}

// Two sizes held at once from two threads, too large to be kept together: only one is readied,
// however the threads interleave with each other and with the pool's thread.
TEST(DeviceMemoryPoolTest, SizesHeldFromTwoThreadsThatDoNotFitTogetherReadyOne) {
    constexpr std::size_t kFirst = 160u << 10;
    constexpr std::size_t kSecond = 144u << 10;
    static_assert(kFirst + kSecond > kLimit / DeviceMemoryPool::kLimitShare);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{60'000},
                               std::chrono::milliseconds{0}});
        DeviceMemoryPool& pool = device.memoryPool();
        device.makeBuffer(std::size_t{16} << 10).reset();  // starts the pool's thread
        ASSERT_TRUE(pool.releaseAll());
        const std::size_t fresh = pool.counters().freshBytes;

        std::atomic<int> ready{0};
        ReadyBlockHold first;
        ReadyBlockHold second;
        const auto holdAtOnce = [&ready](DeviceMemoryPool& on, ReadyBlockHold& hold,
                                         std::size_t bytes) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            hold = on.holdReady(bytes);
        };
        std::thread other(holdAtOnce, std::ref(pool), std::ref(second), kSecond);
        holdAtOnce(pool, first, kFirst);
        other.join();
        // Each hold readied its size, or found the other's coming: the count is final here.
        const std::size_t readied = pool.counters().freshBytes - fresh;
        ASSERT_TRUE(readied == kFirst || readied == kSecond) << readied;
    }
}

// When the device needs the kept memory for something else, the block held ready gives way and
// is not readied again (it would take the room back) until memory is kept again.
TEST(DeviceMemoryPoolTest, ABlockHeldReadyGivesWayAndWaitsUntilMemoryComesBack) {
    Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{60'000},
                           std::chrono::milliseconds{1}});
    DeviceMemoryPool& pool = device.memoryPool();
    constexpr std::size_t kBytes = 128u * 64u * 4u;
    device.makeBuffer(kBytes).reset();
    ASSERT_TRUE(keepsInTime(pool, kBytes));
    const ReadyBlockHold hold = pool.holdReady(kBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(pool.keptBytes(), kBytes) << "the kept block serves the hold";
    constexpr std::size_t kOther = 128u * 128u * 4u;
    filledTexture(device, PixelFormat::RGBA8Unorm, 128, 128, 1).reset();
    ASSERT_EQ(pool.keptBytes(), kBytes + kOther);

    // Room only once the kept blocks are let go, and room then for the held one again.
    BufferPtr large = device.makeBuffer(kLimit - kOther);
    ASSERT_TRUE(large);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_EQ(device.allocatedSize(), kLimit - kOther);

    large.reset();
    EXPECT_TRUE(keepsInTime(pool, kBytes));
}

TEST(DeviceMemoryPoolTest, ReleasedMemoryServesOnlyItsOwnDevice) {
    Device device(kLimit, kKeepSmall);
    Device other(kLimit, kKeepSmall);
    BufferPtr released = device.makeBuffer(64u * 64u * 4u);
    const std::byte* memory = released->contents();
    released.reset();
    const BufferPtr taken = other.makeBufferForOverwrite(64u * 64u * 4u);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->contents(), memory);
    EXPECT_EQ(device.memoryPool().keptBytes(), 64u * 64u * 4u);
    EXPECT_EQ(other.allocatedSize(), 64u * 64u * 4u);
}

TEST(DeviceMemoryPoolTest, SmallTexturesAndBuffersAreNotKept) {
    Device device(kLimit, kKeepSmall);
    filledTexture(device, PixelFormat::RGBA8Unorm, 63, 64, 1).reset();
    device.makeBuffer(63u * 64u * 4u).reset();
    EXPECT_EQ(device.memoryPool().keptBytes(), 0u);
    EXPECT_EQ(device.memoryPool().counters().freshBytes, 0u) << "not counted either";
    EXPECT_EQ(device.allocatedSize(), 0u);
}

TEST(DeviceMemoryPoolTest, KeepsAQuarterOfTheLimitAtMostTheNewestFirst) {
    Device device(kLimit, kKeepSmall);
    // Five released textures of 64 KiB; the limit's quarter holds four.
    std::vector<TexturePtr> textures;
    std::vector<const std::byte*> memory;
    for (int i = 0; i < 5; ++i) {
        textures.push_back(filledTexture(device, PixelFormat::RGBA8Unorm, 128, 128, 1));
        memory.push_back(textures.back()->deviceData());
    }
    textures.clear();
    EXPECT_EQ(device.memoryPool().keptBytes(), kLimit / 4);
    EXPECT_EQ(device.allocatedSize(), kLimit / 4);
    // The oldest went: the four kept are the last released.
    for (int i = 0; i < 4; ++i) {
        TexturePtr taken = device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 128, 128});
        ASSERT_TRUE(taken);
        EXPECT_NE(taken->deviceData(), memory[0]);
        textures.push_back(taken);
    }
    EXPECT_EQ(device.memoryPool().keptBytes(), 0u);
}

TEST(DeviceMemoryPoolTest, KeptMemoryGivesWayToNewTexturesAndBuffers) {
    for (const bool buffer : {false, true}) {
        SCOPED_TRACE(buffer ? "buffer" : "texture");
        Device device(kLimit, kKeepSmall);
        filledTexture(device, PixelFormat::RGBA8Unorm, 128, 128, 1).reset();
        filledTexture(device, PixelFormat::RGBA8Unorm, 128, 64, 1).reset();
        ASSERT_EQ(device.memoryPool().keptBytes(), std::size_t{96} << 10);
        // Room only once the kept memory has gone.
        const std::size_t bytes = kLimit - (std::size_t{64} << 10);
        if (buffer) {
            EXPECT_TRUE(device.makeBuffer(bytes));
        } else {
            EXPECT_TRUE(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 480, 512}));
        }
        EXPECT_EQ(device.memoryPool().keptBytes(), 0u);
        EXPECT_EQ(device.allocatedSize(), 0u);
    }
}

TEST(DeviceMemoryPoolTest, KeptMemoryIsFreedOnceItsTimeIsUp) {
    Device device(kLimit, {std::size_t{16} << 10, std::chrono::milliseconds{1}});
    filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1).reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device.allocatedSize() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(device.memoryPool().keptBytes(), 0u);
    EXPECT_EQ(device.allocatedSize(), 0u);
}

TEST(DeviceMemoryPoolTest, MemoryOfferedBackToTheSystemStillServesOverwrites) {
    Device device(kLimit, kKeepSmall);
    const std::byte* memory =
        filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1)->deviceData();
    std::this_thread::sleep_for(DeviceMemoryPool::kOfferDelay + std::chrono::milliseconds(100));
    const BufferPtr taken = device.makeBufferForOverwrite(64u * 64u * 4u);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->contents(), memory);
    std::memset(taken->contents(), 0x5A, taken->length());
    EXPECT_TRUE(std::all_of(taken->contents(), taken->contents() + taken->length(),
                            [](std::byte b) { return b == std::byte{0x5A}; }));
}

TEST(DeviceMemoryPoolTest, TexturesAndBuffersOutliveTheirDevice) {
    auto device = std::make_shared<Device>(kLimit, kKeepSmall);
    TexturePtr kept = filledTexture(*device, PixelFormat::RGBA8Unorm, 64, 64, 1);
    TexturePtr small = filledTexture(*device, PixelFormat::RGBA8Unorm, 4, 4, 1);
    BufferPtr buffer = device->makeBuffer(64u * 64u * 4u);
    device.reset();
    kept.reset();  // into the pool, which goes with its last texture or buffer
    small.reset();
    buffer.reset();
}

TEST(DeviceMemoryPoolTest, TexturesAndBuffersForOverwriteAreRefusedAsOthersAre) {
    Device device(kLimit, kKeepSmall);
    filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1).reset();
    device.failNextTextureCreation();
    EXPECT_EQ(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 64, 64}), nullptr);
    EXPECT_EQ(device.makeTextureForOverwrite({PixelFormat::Invalid, 64, 64}), nullptr);
    EXPECT_EQ(device.makeTextureForOverwrite({PixelFormat::RGBA8Unorm, 0, 64}), nullptr);
    EXPECT_EQ(device.makeBufferForOverwrite(0), nullptr);
    EXPECT_EQ(device.memoryPool().keptBytes(), 64u * 64u * 4u) << "nothing was taken";
    // Beyond the limit even once the kept memory has gone.
    EXPECT_EQ(device.makeBufferForOverwrite(kLimit + 1), nullptr);
    EXPECT_EQ(device.allocatedSize(), 0u);
}

// Memory runs out (as under `ulimit -v`): no thread can be started, while small allocations
// still succeed. Textures are let go in destructors, often while a load or command that could
// not make its next texture unwinds, so letting one go must neither throw nor need a new
// thread: the process carries on (here it exits normally), and a pool that could not start
// its thread frees released memory at once.
TEST(DeviceMemoryPoolTest, TexturesAreLetGoWhenNoThreadCanBeStarted) {
    // A fresh process for each case: no thread stacks left over from other tests to reuse.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool beforeTheTexture : {false, true}) {
        SCOPED_TRACE(beforeTheTexture ? "limit before the texture is made"
                                      : "limit once it is made");
        EXPECT_EXIT(
            {
                Device device(kLimit, kKeepSmall);
                if (beforeTheTexture && !testing::limitAddressSpaceBelowANewThread())
                    std::_Exit(2);
                TexturePtr texture = filledTexture(device, PixelFormat::RGBA8Unorm, 64, 64, 1);
                if (!beforeTheTexture && !testing::limitAddressSpaceBelowANewThread())
                    std::_Exit(2);
                if (!texture)
                    std::_Exit(3);
                texture.reset();
                const std::size_t kept = device.memoryPool().keptBytes();
                const bool accounted = device.allocatedSize() == kept;
                std::_Exit(accounted && (!beforeTheTexture || kept == 0) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace velvik::gpu
