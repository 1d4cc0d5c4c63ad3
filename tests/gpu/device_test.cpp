/*
 * Checks GPU resource bookkeeping and command execution from the outside, through byte contents,
 * completion status and the device's allocation count. Textures and buffers come from a Device
 * built with a byte budget; work goes from a CommandQueue to a command buffer, then to one
 * encoder, which must be ended before the buffer is committed. Status and bytes are read right
 * after commit with no wait between, so the tests depend on the work being finished by then. Later
 * tests cover contents written on first use, notices before a change, overlapping copies, and how
 * compute kernels are set up and split into row ranges.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;

TEST(DeviceTest, TexturesStartZeroedAndAreAccounted) {
    // The budget is 1 << 20 = 1,048,576 bytes.
    Device device(1 << 20);
    TexturePtr texture = device.makeTexture({PixelFormat::RGBA16Float, 7, 3});
    ASSERT_TRUE(texture);
    // Four 16-bit channels make 8 bytes a pixel, so a row is 7 * 8 = 56 bytes with no padding, and
    // three rows are 168. The odd width would expose a row pitch rounded up for alignment.
    EXPECT_EQ(texture->bytesPerRow(), 7u * 8u);
    EXPECT_EQ(texture->byteSize(), 7u * 3u * 8u);
    EXPECT_EQ(device.allocatedSize(), texture->byteSize());
    for (std::uint8_t b : readBytes(*texture))
        ASSERT_EQ(b, 0);
    // This is the only reference, so dropping it must take the texture's bytes off the device's
    // count at once.
    texture.reset();
    EXPECT_EQ(device.allocatedSize(), 0u);
}

TEST(DeviceTest, RefusesBadTextureRequests) {
    struct Case {
        const char* what;
        TextureDescriptor descriptor;
    };
    // The first five requests are wrong in themselves. The last is well formed but needs 1024 *
    // 1024 * 16 bytes, 16 times the device's budget.
    const Case cases[] = {
        {"zero width", {PixelFormat::RGBA8Unorm, 0, 4}},
        {"negative height", {PixelFormat::RGBA8Unorm, 4, -1}},
        {"too wide", {PixelFormat::RGBA8Unorm, kMaxTextureDimension + 1, 1}},
        {"invalid format", {PixelFormat::Invalid, 4, 4}},
        {"unknown format", {static_cast<PixelFormat>(31), 4, 4}},
        {"over the working set", {PixelFormat::RGBA32Float, 1024, 1024}},
    };
    Device device(1 << 20);
    for (const Case& c : cases) {
        // Streaming the case's label tells which request got through, since the loop goes on after
        // a failed EXPECT.
        EXPECT_EQ(device.makeTexture(c.descriptor), nullptr) << c.what;
    }
    // A refused request must leave nothing on the account; otherwise later valid requests would
    // run out of budget early.
    EXPECT_EQ(device.allocatedSize(), 0u);
    // 512 * 512 * 4 is exactly 1 << 20, so the limit is inclusive. It fits only if the refusals
    // above used up none of the budget.
    EXPECT_NE(device.makeTexture({PixelFormat::RGBA8Unorm, 512, 512}), nullptr);
}

TEST(DeviceTest, InjectedFailuresHappenOnce) {
    Device device(1 << 20);
    // With no argument the very next creation fails. The failure is then used up, so the identical
    // request after it succeeds.
    device.failNextTextureCreation();
    EXPECT_EQ(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    // A failure placed after two successful creations.
    device.failNextTextureCreation(2);
    // The argument counts the creations let through first: with 2, the first and second succeed,
    // the third returns null and the fourth succeeds again.
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_EQ(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);

    // Tests that make a command queue hold their Device in a shared_ptr; those that only make
    // textures can keep it on the stack.
    auto shared = std::make_shared<Device>(1 << 20);
    auto queue = shared->makeCommandQueue();
    // Command buffers have a failure switch of their own, which also works once: the first request
    // gives null, the second a buffer.
    shared->failNextCommandBuffer();
    EXPECT_EQ(queue->makeCommandBuffer(), nullptr);
    EXPECT_NE(queue->makeCommandBuffer(), nullptr);
}

TEST(TextureTest, CpuAccessOnlyForSharedStorage) {
    Device device(1 << 20);
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // No storage mode is passed, and the refusals below show that the helper's default is not
    // reachable by the CPU calls.
    TexturePtr privateTexture = makeTexture(device, PixelFormat::RG8Unorm, 2, 2);
    TexturePtr sharedTexture =
        makeTexture(device, PixelFormat::RG8Unorm, 2, 2, {}, StorageMode::Shared);
    // No pixel value equals 0xEE, so the later comparison with pixels also proves that getBytes
    // wrote all 8 bytes.
    std::vector<std::uint8_t> out(8, 0xEE);

    // RG8Unorm takes 2 bytes a pixel, so a two-pixel row needs a pitch of 4 bytes.
    EXPECT_FALSE(privateTexture->replaceRegion({{0, 0}, {2, 2}}, pixels.data(), 4));
    EXPECT_FALSE(privateTexture->getBytes(out.data(), 4, {{0, 0}, {2, 2}}));

    EXPECT_TRUE(sharedTexture->replaceRegion({{0, 0}, {2, 2}}, pixels.data(), 4));
    EXPECT_TRUE(sharedTexture->getBytes(out.data(), 4, {{0, 0}, {2, 2}}));
    EXPECT_EQ(out, pixels);

    // A region that reaches outside the texture is refused whole.
    EXPECT_FALSE(sharedTexture->getBytes(out.data(), 4, {{1, 0}, {2, 2}}));
    // A negative origin is refused even though the region is only one pixel in size.
    EXPECT_FALSE(sharedTexture->getBytes(out.data(), 4, {{-1, 0}, {1, 1}}));
    // A row pitch shorter than the region's rows is refused.
    EXPECT_FALSE(sharedTexture->getBytes(out.data(), 3, {{0, 0}, {2, 2}}));
}

// ---- textures whose first contents are written on first use ----

// Byte i of a texture's first contents in these tests.
std::uint8_t firstContentsByte(std::size_t i) {
    // The cast wraps modulo 256: byte 16 is 115 and byte 33 is 234. Neighbouring bytes differ, so
    // a shifted read shows, and none of the first 48 is zero, so memory still zeroed cannot pass
    // for first contents.
    return static_cast<std::uint8_t>(i * 7 + 3);
}

// Gives the whole expected image for a texture of size bytes, to compare with what readBytes
// returns.
std::vector<std::uint8_t> firstContents(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = firstContentsByte(i);
    return bytes;
}

// Encodes one blit pass and commits it; how it ended.
CommandBufferStatus runBlit(CommandQueue& queue,
                            const std::function<void(BlitCommandEncoder&)>& encode) {
    // Neither the buffer nor the encoder is checked for null, so no command buffer failure may be
    // pending on the device when this is called.
    auto commandBuffer = queue.makeCommandBuffer();
    BlitCommandEncoder* encoder = commandBuffer->makeBlitCommandEncoder();
    encode(*encoder);
    // Encoding must be closed before commit. The callback should only add commands and leave the
    // ending to this function.
    encoder->endEncoding();
    commandBuffer->commit();
    return commandBuffer->status();
}

// A 4 x 3 RGBA8 texture of the given storage whose first contents (firstContents) are written
// on first use, counting in runs how often they were.
TexturePtr makeWrittenOnUse(Device& device, std::atomic<int>& runs,
                            StorageMode storage = StorageMode::Shared) {
    // The callback keeps a reference to runs, so the counter must outlive any first use of the
    // texture. Callers declare it before the texture for that reason.
    return device.makeTextureWrittenOnUse(
        {PixelFormat::RGBA8Unorm, 4, 3, storage, TextureUsageShaderRead | TextureUsageShaderWrite},
        [&runs](const Texture& texture, std::byte* data) {
            // The counter is atomic because the access that sets off the writing may come from a
            // thread other than the test's.
            runs.fetch_add(1);
            // Fills every byte through the pointer it is handed and asks the texture only for its
            // size, which does not itself need the contents.
            for (std::size_t i = 0; i < texture.byteSize(); ++i)
                data[i] = std::byte{firstContentsByte(i)};
        });
}

// Whatever reaches the bytes first (a read or a write, the CPU's or a blit's) finds the first
// contents there, written once; what does not reach them (sizes, the change record, release)
// leaves them unwritten.
TEST(TextureTest, FirstContentsAreWrittenOnceBeforeAnythingReachesTheBytes) {
    auto device = std::make_shared<Device>(1 << 20);
    auto queue = device->makeCommandQueue();
    const std::vector<std::uint8_t> pixel = {0xF0, 0xF1, 0xF2, 0xF3};
    // Pixel (1, 1) written over the first contents.
    std::vector<std::uint8_t> withPixel = firstContents(48);
    // Pixel (1, 1) starts at byte (1 * 4 + 1) * 4 = 20 of the 48, as rows are 4 pixels of 4 bytes.
    std::copy(pixel.begin(), pixel.end(), withPixel.begin() + 20);
    // ASSERT_EQ returns from the function it stands in and needs that function to return void, so
    // a failed blit leaves this lambda but not the test case that called it.
    const auto blit = [&](const std::function<void(BlitCommandEncoder&)>& encode) {
        ASSERT_EQ(runBlit(*queue, encode), CommandBufferStatus::Completed);
    };
    // For each case, reach makes the first access to the bytes, and expected is the whole texture
    // afterwards, not just the part that was touched.
    struct Case {
        const char* access;
        std::function<void(Texture&)> reach;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"deviceRow",
         [](Texture& t) { EXPECT_EQ(t.deviceRow(1)[0], std::byte{firstContentsByte(16)}); },
         firstContents(48)},
        {"deviceRow const",
         [](Texture& t) {
             // The const reference selects the const overload, which must bring about the writing
             // as well. Row 2, byte 1 is byte 2 * 16 + 1 = 33 of the texture.
             const Texture& constant = t;
             EXPECT_EQ(constant.deviceRow(2)[1], std::byte{firstContentsByte(33)});
         },
         firstContents(48)},
        {"deviceData",
         [](Texture& t) { EXPECT_EQ(t.deviceData()[5], std::byte{firstContentsByte(5)}); },
         firstContents(48)},
        {"getBytes",
         [](Texture& t) {
             // Reading a single pixel must still produce the complete contents; the comparison
             // after the call checks all 48 bytes.
             std::vector<std::uint8_t> out(4);
             ASSERT_TRUE(t.getBytes(out.data(), 4, {{1, 1}, {1, 1}}));
             const std::vector<std::uint8_t> all = firstContents(48);
             EXPECT_EQ(out, std::vector<std::uint8_t>(all.begin() + 20, all.begin() + 24));
         },
         firstContents(48)},
        {"replaceRegion",
         [&](Texture& t) {
             // Changes 4 of the 48 bytes. The first contents must go in before the new pixel:
             // written later they would wipe it out, and not written at all they would leave the
             // other 44 bytes wrong.
             ASSERT_TRUE(t.replaceRegion({{1, 1}, {1, 1}}, pixel.data(), 4));
         },
         withPixel},
        {"blit source",
         [&](Texture& t) {
             // The copy starts zeroed, so finding the first contents in it proves they were in the
             // source before the blit read it.
             TexturePtr copy = makeTexture(*device, PixelFormat::RGBA8Unorm, 4, 3);
             blit([&](BlitCommandEncoder& encoder) { encoder.copyTexture(&t, copy.get()); });
             EXPECT_EQ(readBytes(*copy), firstContents(48));
         },
         firstContents(48)},
        {"blit destination",
         [&](Texture& t) {
             // A 1 x 1 texture carries the new pixel to (1, 1), so the result must match the one
             // replaceRegion gives.
             TexturePtr from = makeTexture(*device, PixelFormat::RGBA8Unorm, 1, 1, pixel);
             blit([&](BlitCommandEncoder& encoder) {
                 encoder.copyTexture(from.get(), {0, 0}, {1, 1}, &t, {1, 1});
             });
         },
         withPixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        std::atomic<int> runs{0};
        TexturePtr texture = makeWrittenOnUse(*device, runs);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->byteSize(), 48u);
        // Recording a change and asking for it uses no pixel data. The change reported since 0
        // spans the full width of 4, and the count of runs must still be zero after it.
        texture->markChanged();
        ASSERT_TRUE(texture->changedSince(0).has_value());
        EXPECT_EQ(texture->changedSince(0)->size.width, 4);
        EXPECT_EQ(runs.load(), 0);
        c.reach(*texture);
        EXPECT_EQ(runs.load(), 1);
        // readBytes reaches the bytes a second time, so the unchanged count after it shows that
        // later accesses do not write the first contents again.
        EXPECT_EQ(readBytes(*texture), c.expected);
        EXPECT_EQ(runs.load(), 1);
    }

    // Released unread: never written, and its memory is accounted for and given back.
    std::atomic<int> runs{0};
    TexturePtr unread = makeWrittenOnUse(*device, runs);
    // The memory counts from creation, not from first use. Equality with this one texture also
    // shows that those made in the loop have all been given back.
    EXPECT_EQ(device->allocatedSize(), unread->byteSize());
    unread.reset();
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(device->allocatedSize(), 0u);
    // Refused as makeTexture refuses.
    device->failNextTextureCreation();
    // The injected failure applies to this kind of creation too, and the caller gets null just as
    // from makeTexture.
    EXPECT_EQ(makeWrittenOnUse(*device, runs), nullptr);
}

// A reader waiting for a texture's next change (as a save being written waits) is told once,
// before the bytes change, by each kind of writer; readers of the texture are not writers, and
// a reader that went meanwhile is skipped.
TEST(TextureTest, ReadersAreToldOnceBeforeTheNextChange) {
    // Records how often it was told and what the texture held at that moment. It reads the texture
    // from inside the notice, so a writer has to give notice while the old bytes can still be
    // read.
    struct Reader final : Texture::ChangeReader {
        void pixelsWillChange(const Texture& texture) override {
            ++told;
            // What is still there to keep: the bytes before the change.
            bytesWhenTold = readBytes(texture);
        }
        int told = 0;
        std::vector<std::uint8_t> bytesWhenTold;
    };
    auto device = std::make_shared<Device>(1 << 20);
    auto queue = device->makeCommandQueue();
    // 16 bytes fill a 2 x 2 RGBA8 texture. Each image is one repeated value, 7 or 9, so a notice
    // that comes after even part of the write shows up in bytesWhenTold.
    const std::vector<std::uint8_t> before(16, 7);
    const std::vector<std::uint8_t> after(16, 9);
    const auto blit = [&](const std::function<void(BlitCommandEncoder&)>& encode) {
        runBlit(*queue, encode);
    };
    struct Case {
        const char* writer;
        std::function<void(Texture&)> write;
    };
    // Each entry overwrites the whole texture with after by a different route, so one set of
    // checks fits them all.
    const std::vector<Case> cases = {
        {"replaceRegion",
         [&](Texture& t) {
             t.replaceRegion({{0, 0}, {2, 2}}, after.data(), 8);
         }},
        {"blit from a texture",
         [&](Texture& t) {
             TexturePtr from = makeTexture(*device, PixelFormat::RGBA8Unorm, 2, 2, after);
             blit([&](BlitCommandEncoder& encoder) { encoder.copyTexture(from.get(), &t); });
         }},
        {"direct writer",
         [&](Texture& t) {
             // Code that writes through deviceData has to bracket the write itself: willChange
             // first, while readers can still save the old bytes, and markChanged once the new
             // ones are in place.
             t.willChange();
             std::memcpy(t.deviceData(), after.data(), after.size());
             t.markChanged();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        TexturePtr texture =
            makeTexture(*device, PixelFormat::RGBA8Unorm, 2, 2, before, StorageMode::Shared);
        auto reader = std::make_shared<Reader>();
        texture->tellBeforeChange(reader);
        auto gone = std::make_shared<Reader>();
        texture->tellBeforeChange(gone);
        // Drops the test's only reference while the registration is still pending, so the next
        // write has to cope with a reader that has gone.
        gone.reset();
        // Read as a blit source: no change.
        TexturePtr copy = makeTexture(*device, PixelFormat::RGBA8Unorm, 2, 2);
        blit([&](BlitCommandEncoder& encoder) { encoder.copyTexture(texture.get(), copy.get()); });
        EXPECT_EQ(reader->told, 0);

        c.write(*texture);
        EXPECT_EQ(reader->told, 1);
        // Being told is not enough: the reader must have found the old bytes, which proves the
        // notice came before the write.
        EXPECT_EQ(reader->bytesWhenTold, before);
        EXPECT_EQ(readBytes(*texture), after);
        // A registration is good for one change. The second write must not tell the reader again,
        // although it is still alive.
        c.write(*texture);
        EXPECT_EQ(reader->told, 1);
    }
}

// Threads that reach the unwritten bytes at the same moment (as a kernel's rows do) all wait
// for one write of the first contents and then see all of it.
TEST(TextureTest, ThreadsReachingUnwrittenBytesTogetherWriteThemOnce) {
    Device device(64 << 20);
    // A thread count that divides kSide gives each thread the same share, here 256 / 8 = 32 rows.
    constexpr int kThreads = 8;
    constexpr std::int64_t kSide = 256;
    std::atomic<int> runs{0};
    TexturePtr texture = device.makeTextureWrittenOnUse(
        {PixelFormat::RGBA8Unorm, kSide, kSide}, [&runs](const Texture& t, std::byte* data) {
            runs.fetch_add(1);
            for (std::size_t i = 0; i < t.byteSize(); ++i)
                data[i] = std::byte{firstContentsByte(i)};
        });
    ASSERT_TRUE(texture);
    // Holds the threads until all eight have arrived, so that their first accesses fall as close
    // together as possible. Without it the first thread could finish the writing before the others
    // start.
    std::latch start(kThreads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads start; the rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Rows are dealt out in turn: thread 0 takes rows 0, 8, 16 and so on, thread 1 takes
            // 1, 9, 17. Every row is checked by exactly one thread, and each thread's rows are
            // spread over the whole texture, so contents only partly written would show as
            // mismatches.
            for (std::int64_t y = t; y < kSide; y += kThreads) {
                const std::byte* row = texture->deviceRow(y);
                for (std::size_t x = 0; x < texture->bytesPerRow(); ++x) {
                    // The pattern is indexed from the start of the texture, not of the row, so the
                    // row's offset is added.
                    const std::size_t i = static_cast<std::size_t>(y) * texture->bytesPerRow() + x;
                    if (row[x] != std::byte{firstContentsByte(i)})
                        mismatches.fetch_add(1);
                }
            }
        });
    }
    // All threads must be joined before the counters are read, and before the latch and texture
    // they refer to are destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(mismatches.load(), 0);
}

// googletest builds a new fixture for each test, so every test starts with an empty device and
// allocation counts do not carry over.
class CommandBufferTest : public ::testing::Test {
protected:
    std::shared_ptr<Device> device = std::make_shared<Device>(64 << 20);
    // Must stay declared after device: members are initialised in declaration order and this one
    // calls into device.
    std::shared_ptr<CommandQueue> queue = device->makeCommandQueue();
};

TEST_F(CommandBufferTest, BlitCopiesARegion) {
    // The 48 source bytes hold their own index, so any wrong byte in the result tells where it was
    // read from.
    std::vector<std::uint8_t> source(4 * 3 * 4);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i);
    TexturePtr from = makeTexture(*device, PixelFormat::RGBA8Unorm, 4, 3, source);
    TexturePtr to = makeTexture(*device, PixelFormat::RGBA8Unorm, 3, 3);

    auto commandBuffer = queue->makeCommandBuffer();
    auto* blit = commandBuffer->makeBlitCommandEncoder();
    blit->copyTexture(from.get(), {1, 1}, {2, 2}, to.get(), {0, 1});
    blit->endEncoding();
    commandBuffer->commit();
    ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);

    const auto out = readBytes(*to);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Both origins have y = 1, so rows keep their number while columns move left by
                // one: target (0, 1) comes from source (1, 1), whose first byte is (1 * 4 + 1) * 4
                // = 20. Pixels outside the 2 x 2 target region keep the zeros a new texture starts
                // with.
                const bool copied = y >= 1 && x < 2;
                const int expected = copied ? ((y * 4) + (x + 1)) * 4 + c : 0;
                EXPECT_EQ(out[static_cast<std::size_t>((y * 3 + x) * 4 + c)], expected)
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(CommandBufferTest, BadBlitsFailTheBufferAndCopyNothing) {
    TexturePtr rgba = makeTexture(*device, PixelFormat::RGBA8Unorm, 4, 4);
    TexturePtr rg = makeTexture(*device, PixelFormat::RG8Unorm, 4, 4);
    TexturePtr small = makeTexture(*device, PixelFormat::RGBA8Unorm, 2, 2);
    BufferPtr buffer = device->makeBuffer(8);
    // Marks the destination with a value that rgba, still all zeros, does not contain, so a copy
    // that ran by mistake would be seen.
    std::memset(small->deviceData(), 0x55, small->byteSize());

    // Each entry adds one command that cannot be carried out. The first two ask for whole-texture
    // copies between different formats and between different sizes, 4 x 4 into 2 x 2.
    const std::function<void(BlitCommandEncoder&)> bad[] = {
        [&](BlitCommandEncoder& b) { b.copyTexture(rgba.get(), rg.get()); },
        [&](BlitCommandEncoder& b) { b.copyTexture(rgba.get(), small.get()); },
        [&](BlitCommandEncoder& b) {
            // The source region would end at 3 + 2 = 5 in a texture 4 pixels wide and high.
            b.copyTexture(rgba.get(), {3, 3}, {2, 2}, small.get(), {0, 0});
        },
        [&](BlitCommandEncoder& b) {
            // Two rows at a pitch of 8 bytes need 16 bytes, twice what the buffer has.
            b.copyTextureToBuffer(rgba.get(), {0, 0}, {2, 2}, buffer.get(), 0, 8);
        },
        [&](BlitCommandEncoder& b) {
            // Reading 2 pixels of 4 bytes from offset 4 would end at byte 12 of an 8-byte buffer.
            b.copyBufferToTexture(buffer.get(), 4, 8, {2, 1}, small.get(), {0, 0});
        },
        [&](BlitCommandEncoder& b) { b.fillBuffer(buffer.get(), 4, 5, 0); },
    };
    for (const auto& encode : bad) {
        auto commandBuffer = queue->makeCommandBuffer();
        auto* blit = commandBuffer->makeBlitCommandEncoder();
        // Comes first in the pass, so small keeps its 0x55 only if the bad command is found before
        // any copy runs. Checking each command just as it is executed would not be enough.
        blit->copyTexture(rgba.get(), {0, 0}, {2, 2}, small.get(), {0, 0});  // valid, but skipped
        encode(*blit);
        blit->endEncoding();
        commandBuffer->commit();
        EXPECT_EQ(commandBuffer->status(), CommandBufferStatus::Error);
        for (std::uint8_t b : readBytes(*small))
            ASSERT_EQ(b, 0x55);
    }
}

TEST_F(CommandBufferTest, BufferRoundTrip) {
    std::vector<std::uint8_t> pixels(3 * 2 * 2);
    // Falling values from 200 to 189 make all 12 bytes different, so swapped bytes or rows are
    // noticed.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(200 - i);
    TexturePtr texture = makeTexture(*device, PixelFormat::R16Float, 3, 2, pixels);
    TexturePtr copy = makeTexture(*device, PixelFormat::R16Float, 3, 2);
    BufferPtr buffer = device->makeBuffer(2 * 8);  // padded rows of 8 bytes

    auto commandBuffer = queue->makeCommandBuffer();
    auto* blit = commandBuffer->makeBlitCommandEncoder();
    // A row holds 3 * 2 = 6 bytes of pixels, but the pitch is 8, so the second row starts at byte
    // 8 of the buffer and both copies must step over the 2 spare bytes.
    blit->copyTextureToBuffer(texture.get(), {0, 0}, {3, 2}, buffer.get(), 0, 8);
    // Reads what the command before it wrote, so commands of one pass must take effect in the
    // order they were encoded.
    blit->copyBufferToTexture(buffer.get(), 0, 8, {3, 2}, copy.get(), {0, 0});
    blit->endEncoding();
    commandBuffer->commit();
    ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(readBytes(*copy), pixels);
}

TEST_F(CommandBufferTest, CopiesWithinOneTextureReadEachRowBeforeItIsOverwritten) {
    constexpr std::int64_t kWidth = 6;
    constexpr std::int64_t kHeight = 5;
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    // The 6 * 5 * 4 = 120 bytes get the values 1 to 120, each used once, so a pixel copied twice
    // is recognisable.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        const char* what;
        Origin from;
        Origin to;
        Size size;
    };
    // The cases need different copy orders. Moving down, the last row has to go first, or row 0
    // would be repeated all the way down; moving up, the first row has to go first. In the last
    // case source and target overlap inside each row, so the row copy itself must allow for
    // overlap.
    const Case cases[] = {
        {"one row down", {0, 0}, {0, 1}, {kWidth, kHeight - 1}},
        {"one row up", {0, 1}, {0, 0}, {kWidth, kHeight - 1}},
        {"down and right", {0, 0}, {1, 2}, {kWidth - 1, kHeight - 2}},
        {"left within rows", {2, 0}, {0, 0}, {kWidth - 2, kHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TexturePtr texture = makeTexture(*device, PixelFormat::RGBA8Unorm, kWidth, kHeight, pixels);
        auto commandBuffer = queue->makeCommandBuffer();
        auto* blit = commandBuffer->makeBlitCommandEncoder();
        blit->copyTexture(texture.get(), c.from, c.size, texture.get(), c.to);
        blit->endEncoding();
        commandBuffer->commit();
        ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);

        // What a copy through a separate texture gives.
        std::vector<std::uint8_t> expected = pixels;
        // Reads from the untouched pixels, never from expected, so overlap cannot affect the
        // reference. For "one row down" the first step sets expected[24], the start of row 1, from
        // pixels[0].
        for (std::int64_t y = 0; y < c.size.height; ++y) {
            for (std::int64_t x = 0; x < c.size.width * 4; ++x) {
                expected[static_cast<std::size_t>((c.to.y + y) * kWidth * 4 + c.to.x * 4 + x)] =
                    pixels[static_cast<std::size_t>((c.from.y + y) * kWidth * 4 + c.from.x * 4 +
                                                    x)];
            }
        }
        EXPECT_EQ(readBytes(*texture), expected);
    }
}

TEST_F(CommandBufferTest, ResourcesTheCallerDroppedLiveUntilTheWorkRan) {
    std::vector<std::uint8_t> pixels(4 * 2 * 4, 0x7A);
    TexturePtr source = makeTexture(*device, PixelFormat::RGBA8Unorm, 4, 2, pixels);
    TexturePtr destination = makeTexture(*device, PixelFormat::RGBA8Unorm, 4, 2);
    BufferPtr staging = device->makeBuffer(4 * 2 * 4);

    auto commandBuffer = queue->makeCommandBuffer();
    auto* blit = commandBuffer->makeBlitCommandEncoder();
    blit->copyTextureToBuffer(source.get(), {0, 0}, {4, 2}, staging.get(), 0, 16);
    blit->copyBufferToTexture(staging.get(), 0, 16, {4, 2}, destination.get(), {0, 0});
    blit->endEncoding();
    // The encoder was given raw pointers, so from here only the command buffer's own hold keeps
    // source and staging alive. The allocation check at the end runs while commandBuffer still
    // exists, so that hold must end with the work, not with the buffer object.
    source.reset();
    staging.reset();
    commandBuffer->commit();
    ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(readBytes(*destination), pixels);
    // Released once the work has run.
    EXPECT_EQ(device->allocatedSize(), destination->byteSize());
}

// A kernel with a setup, over a one-dimensional grid of several ranges: the words of the buffer
// at index 1 take, for each thread, what the setup made (the record's value) plus how many
// of the setup's results were released before that thread ran; past the grid's words, the
// buffer counts the setups and the releases.
struct SetupCounts {
    // 3 * 16,384 + 5 = 49,157 threads; the extra 5 keep the grid from dividing evenly into blocks
    // of 16,384.
    static constexpr std::uint32_t kThreads = 3 * 16 * 1024 + 5;
    // Indices of the two counters, directly after the grid's words; a buffer for this kernel
    // therefore needs kThreads + 2 words.
    static constexpr std::uint32_t kSetups = kThreads, kReleases = kThreads + 1;
};

// Starts at the beginning of the buffer and ignores any binding offset, so the tests bind it at
// index 1 with offset 0.
std::uint32_t* bufferWords(const KernelArgs& args) {
    return reinterpret_cast<std::uint32_t*>(args.buffers[1].buffer->contents());
}

// The setup's result, which counts its own destruction. Copying is disabled so that one setup
// gives exactly one release. The count lies in the words buffer, which therefore has to outlive
// this object.
class Prepared {
public:
    Prepared(std::uint32_t value, std::uint32_t* releases) : value(value), releases(releases) {}
    ~Prepared() { ++*releases; }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    const std::uint32_t value;
    std::uint32_t* const releases;
};

// The shared_ptr to const void still remembers the Prepared it was made with, so ~Prepared runs
// and counts the release when the last reference goes.
std::shared_ptr<const void> countedSetup(const KernelArgs& args) {
    std::uint32_t* words = bufferWords(args);
    ++words[SetupCounts::kSetups];
    return std::make_shared<const Prepared>(args.record<std::uint32_t>(0),
                                            words + SetupCounts::kReleases);
}

// Leaves 0xffffffff where no setup result was supplied. Otherwise it adds the releases seen so
// far: 7 + 0 = 7 in the first dispatch of the test and 40 + 1 = 41 in the second.
void writePrepared(const KernelArgs& args, const GridRange& range) {
    const auto* prepared = static_cast<const Prepared*>(args.prepared);
    std::uint32_t* words = bufferWords(args);
    for (std::uint32_t x = range.x0; x < range.x1; ++x)
        words[x] = prepared != nullptr ? prepared->value + *prepared->releases : 0xffffffffu;
}

TEST_F(CommandBufferTest, ASetupRunsOncePerDispatchBeforeEveryRange) {
    BufferPtr words = device->makeBuffer(4 * (SetupCounts::kThreads + 2));
    const auto* word = reinterpret_cast<const std::uint32_t*>(words->contents());
    for (const bool withSetup : {true, false}) {
        SCOPED_TRACE(withSetup ? "with a setup" : "without");
        // Both rounds share one buffer, so the counters and the words of the round before have to
        // be cleared.
        std::memset(words->contents(), 0, words->length());
        auto pipeline = std::make_shared<const ComputePipelineState>(ComputePipelineState{
            "writePrepared", writePrepared, nullptr, withSetup ? countedSetup : nullptr});
        auto commandBuffer = queue->makeCommandBuffer();
        auto* encoder = commandBuffer->makeComputeCommandEncoder();
        encoder->setComputePipelineState(pipeline);
        encoder->setBuffer(words.get(), 0, 1);
        // Two dispatches in one pass write the same words, so only the second one's values remain.
        // value is gone by the time of commit, so its bytes must have been taken before then.
        for (const std::uint32_t value : {7u, 40u}) {
            encoder->setBytes(&value, sizeof value, 0);
            encoder->dispatchThreadgroups({SetupCounts::kThreads, 1}, {1, 1});
        }
        encoder->endEncoding();
        commandBuffer->commit();
        ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);
        // The second dispatch's setup ran after the first's result was released.
        const std::uint32_t expected = withSetup ? 40 + 1 : 0xffffffffu;
        for (std::uint32_t x = 0; x < SetupCounts::kThreads; ++x)
            ASSERT_EQ(word[x], expected) << "thread " << x;
        // One setup per dispatch, however many ranges the grid is split into, and each result is
        // released by the time the buffer has completed.
        EXPECT_EQ(word[SetupCounts::kSetups], withSetup ? 2u : 0u);
        EXPECT_EQ(word[SetupCounts::kReleases], withSetup ? 2u : 0u);
    }
}

// Counts, per grid row, the ranges that held it; a range that is not whole rows counts in
// the last word instead.
void countRows(const KernelArgs& args, const GridRange& range) {
    std::uint32_t* words = bufferWords(args);
    if (range.x0 != 0 || range.x1 != args.grid.width)
        ++words[args.grid.height];
    // Ranges with no row in common touch different words, so plain increments are enough here.
    for (std::uint32_t y = range.y0; y < range.y1; ++y)
        ++words[y];
}

TEST_F(CommandBufferTest, DispatchesCoverEveryRowOnceInBandsOfWholeRows) {
    struct Grid {
        std::uint32_t width, height;
    };
    for (const RowBands bands : {RowBands::few, RowBands::many}) {
        // The shapes differ widely: only two rows to share out, very many short rows, and fewer
        // but long rows.
        for (const Grid grid : {Grid{5, 2}, Grid{3, 9001}, Grid{4096, 777}}) {
            SCOPED_TRACE(::testing::Message() << "bands " << static_cast<int>(bands) << ", grid "
                                              << grid.width << " x " << grid.height);
            // One word for each row and one more for ranges that were not whole rows.
            BufferPtr words = device->makeBuffer(4 * (grid.height + 1));
            std::memset(words->contents(), 0, words->length());
            auto pipeline = std::make_shared<const ComputePipelineState>(
                ComputePipelineState{"countRows", countRows, nullptr, nullptr, bands});
            auto commandBuffer = queue->makeCommandBuffer();
            auto* encoder = commandBuffer->makeComputeCommandEncoder();
            encoder->setComputePipelineState(pipeline);
            encoder->setBuffer(words.get(), 0, 1);
            // Threadgroups of 1 x 1 make the grid exactly width by height threads.
            encoder->dispatchThreadgroups({grid.width, grid.height}, {1, 1});
            encoder->endEncoding();
            commandBuffer->commit();
            ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);
            const auto* word = reinterpret_cast<const std::uint32_t*>(words->contents());
            // A count of 0 would be a row that was left out, and 2 a row handed to two ranges.
            for (std::uint32_t y = 0; y < grid.height; ++y)
                ASSERT_EQ(word[y], 1u) << "row " << y;
            EXPECT_EQ(word[grid.height], 0u) << "ranges that were not whole rows";
        }
    }
}

TEST_F(CommandBufferTest, OneOpenEncoderAtATime) {
    auto commandBuffer = queue->makeCommandBuffer();
    auto* compute = commandBuffer->makeComputeCommandEncoder();
    ASSERT_NE(compute, nullptr);
    // Asking for a second encoder while one is open gives null and leaves the first usable; ending
    // the first makes room for the next, of whichever kind.
    EXPECT_EQ(commandBuffer->makeBlitCommandEncoder(), nullptr);
    compute->endEncoding();
    EXPECT_NE(commandBuffer->makeBlitCommandEncoder(), nullptr);
}

}  // namespace
}  // namespace velvik::gpu
