/*
 * Follows a TextureSnapshot from taking a texture's pixels to writing them back, comparing bytes
 * at each stage. The pixels start raw, in a buffer read back from the texture, in a reserved
 * buffer that the caller fills, or in an adopted texture, and may then be swapped for compressed
 * chunks. Tests reach the compressed state in two ways: create() and startCompression() work in
 * the background and need waitUntilCompressed(), while the access struct runs the same step on the
 * test's thread. The failure tests damage the chunks or arm the device to fail, then check that
 * restore() returns false and the target keeps its bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <span>

#include "EngineTestContext.h"
#include "engine/BackgroundCompressor.h"
#include "engine/TextureSnapshot.h"

namespace velvik {

// Reaches the steps of a snapshot's life one at a time, so that the raw and the compressed
// states are both observed without racing the background pool.
struct TextureSnapshotTestAccess {
    // Gives a snapshot that stays raw until a test compresses it, unlike create(), which starts
    // the compression itself.
    static std::shared_ptr<TextureSnapshot> readBack(gpu::Texture& texture,
                                                     std::optional<gpu::Region> region,
                                                     const gpu::GpuContext& context) {
        return TextureSnapshot::readBack(texture, region, context);
    }
    // Returns a share in the buffer, so a caller that keeps the result also keeps the memory from
    // going back to the device. Null for a snapshot that holds an adopted texture.
    static gpu::BufferPtr rawBuffer(const TextureSnapshot& snapshot) { return snapshot.raw_; }
    // Runs the background compression's work on this thread.
    static void compressNow(const std::weak_ptr<TextureSnapshot>& snapshot) {
        // Takes a weak pointer, so it can also be called for a snapshot that is already gone.
        TextureSnapshot::compress(snapshot);
    }
    // Runs the compression with a compressor of the test's choosing.
    static void compressNowWith(
        const std::shared_ptr<TextureSnapshot>& snapshot,
        const std::function<CompressedPixels(std::span<const std::byte>)>& compressor) {
        TextureSnapshot::compress(snapshot, compressor);
    }
    // Needs a compressed snapshot, since it dereferences the compressed pixels without a check.
    static std::size_t compressedSize(const TextureSnapshot& snapshot) {
        return snapshot.compressed_->compressedSize();
    }
    static void corrupt(TextureSnapshot& snapshot) {
        // Damages a copy and swaps the pointer, so anything else that shares the old chunks still
        // sees them whole. Cutting the first chunk to half its length leaves a stream that ends
        // early. The snapshot must already be compressed.
        auto damaged = std::make_shared<CompressedPixels>(*snapshot.compressed_);
        damaged->chunks[0].bytes.resize(damaged->chunks[0].bytes.size() / 2);
        snapshot.compressed_ = std::move(damaged);
    }
    static void corruptLastChunk(TextureSnapshot& snapshot) {
        auto damaged = std::make_shared<CompressedPixels>(*snapshot.compressed_);
        CompressedPixels::Chunk& last = damaged->chunks.back();
        // Takes a single byte off the end, the smallest truncation there is, and leaves the chunks
        // before it intact. The last chunk must not be empty, or the size would wrap around.
        last.bytes.resize(last.bytes.size() - 1);
        snapshot.compressed_ = std::move(damaged);
    }
};

namespace {

using Access = TextureSnapshotTestAccess;
using gpu::testing::makeTexture;
using gpu::testing::readBytes;
using testing::patternBytes;

// pixelData() yields std::byte and readBytes() yields std::uint8_t; one element type is needed to
// compare them with EXPECT_EQ.
std::vector<std::uint8_t> asBytes(const std::vector<std::byte>& bytes) {
    std::vector<std::uint8_t> result(bytes.size());
    std::memcpy(result.data(), bytes.data(), bytes.size());
    return result;
}

class TextureSnapshotTest : public ::testing::Test {
protected:
    // Makes a texture filled with a pattern chosen by the seed. Tests give source and target
    // different seeds, so that a restore that wrote nothing would be noticed.
    gpu::TexturePtr texture(gpu::PixelFormat format, std::int64_t width, std::int64_t height,
                            std::uint8_t seed = 0) {
        const std::size_t length =
            static_cast<std::size_t>(width * height) * gpu::bytesPerPixel(format);
        return makeTexture(*context->device, format, width, height, patternBytes(length, seed));
    }

    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
};

TEST_F(TextureSnapshotTest, WholeTextureByDefault) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 300, 200);
    const auto snapshot = TextureSnapshot::create(*source, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->region().origin.x, 0);
    EXPECT_EQ(snapshot->region().origin.y, 0);
    EXPECT_EQ(snapshot->width(), 300);
    EXPECT_EQ(snapshot->height(), 200);
    EXPECT_EQ(snapshot->pixelFormat(), gpu::PixelFormat::RGBA8Unorm);
    // 300 * 200 pixels of 4 bytes each.
    EXPECT_EQ(snapshot->uncompressedSize(), 240000);
    // The background compression may or may not have landed by now, and the pixels must be the
    // same in both cases. The check after the wait covers the compressed state for certain.
    EXPECT_EQ(asBytes(snapshot->pixelData()), readBytes(*source));

    snapshot->waitUntilCompressed();
    EXPECT_TRUE(snapshot->isCompressed());
    EXPECT_EQ(asBytes(snapshot->pixelData()), readBytes(*source));
}

TEST_F(TextureSnapshotTest, BytesPerPixelFollowTheFormat) {
    // The size 17 by 5 is odd on purpose of the check: padding added to the rows would change the
    // total. For R16Float it is 17 * 5 * 2 = 170 bytes.
    const struct {
        gpu::PixelFormat format;
        std::int64_t bytes;
    } cases[] = {{gpu::PixelFormat::RG8Unorm, 2},    {gpu::PixelFormat::R16Float, 2},
                 {gpu::PixelFormat::RG16Unorm, 4},   {gpu::PixelFormat::RGBA8Unorm, 4},
                 {gpu::PixelFormat::BGRA8Unorm, 4},  {gpu::PixelFormat::RGBA16Float, 8},
                 {gpu::PixelFormat::RGBA32Float, 16}};
    for (const auto& c : cases) {
        const gpu::TexturePtr source = texture(c.format, 17, 5);
        const auto snapshot = TextureSnapshot::create(*source, std::nullopt, *context);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->uncompressedSize(), 17 * 5 * c.bytes) << static_cast<int>(c.format);
    }
}

TEST_F(TextureSnapshotTest, RegionRestoresIntoExactlyItsRectangle) {
    const gpu::TexturePtr mask = texture(gpu::PixelFormat::R16Float, 17, 25, 3);
    // Columns 10 to 14 of rows 20 to 23. At 2 bytes a pixel that is 5 * 4 * 2 = 40 bytes.
    const gpu::Region region{{10, 20}, {5, 4}};
    const auto snapshot = TextureSnapshot::create(*mask, region, *context);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->uncompressedSize(), 40);
    snapshot->waitUntilCompressed();

    const gpu::TexturePtr target = texture(gpu::PixelFormat::R16Float, 17, 25, 100);
    // Begins as the target's own bytes and takes over just the rectangle's rows, so a write
    // outside the rectangle would show. Row 20 starts at byte (20 * 17 + 10) * 2 = 700 and
    // contributes 10 bytes.
    std::vector<std::uint8_t> expected = readBytes(*target);
    const std::vector<std::uint8_t> source = readBytes(*mask);
    for (std::size_t y = 20; y < 24; ++y) {
        std::memcpy(&expected[(y * 17 + 10) * 2], &source[(y * 17 + 10) * 2], 5 * 2);
    }
    EXPECT_TRUE(snapshot->restore(*target, *context));
    EXPECT_EQ(readBytes(*target), expected);
}

TEST_F(TextureSnapshotTest, MemorySizeIsRawUntilTheCompressionIsSwappedIn) {
    const gpu::TexturePtr flat =
        makeTexture(*context->device, gpu::PixelFormat::RGBA16Float, 64, 64);
    // Read back without starting the compression, so the raw state can be checked with no
    // background job to race.
    const auto snapshot = Access::readBack(*flat, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_FALSE(snapshot->isCompressed());
    EXPECT_EQ(snapshot->memorySize(), 64 * 64 * 8);
    const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA16Float, 64, 64, 5);
    EXPECT_TRUE(snapshot->restore(*target, *context));  // straight from the raw bytes
    EXPECT_EQ(readBytes(*target), readBytes(*flat));

    Access::compressNow(snapshot);
    EXPECT_TRUE(snapshot->isCompressed());
    // Counts the compressed chunks alone: the raw bytes are no longer part of the snapshot's size
    // after the swap.
    EXPECT_EQ(snapshot->memorySize(), static_cast<std::int64_t>(Access::compressedSize(*snapshot)));
    EXPECT_LT(snapshot->memorySize(), 64 * 64 * 8 / 10);  // zeros compress well
    EXPECT_EQ(asBytes(snapshot->pixelData()), readBytes(*flat));
}

TEST_F(TextureSnapshotTest, CompressionThatCannotAllocateKeepsTheRawPixels) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 16, 8, 3);
    const auto snapshot = Access::readBack(*source, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    // The exception must end inside compress(), because in normal use no caller is waiting on the
    // background thread to catch it.
    EXPECT_NO_THROW(Access::compressNowWith(
        snapshot, [](std::span<const std::byte>) -> CompressedPixels { throw std::bad_alloc(); }));
    snapshot->waitUntilCompressed();  // released although nothing was swapped in
    EXPECT_FALSE(snapshot->isCompressed());
    EXPECT_EQ(snapshot->memorySize(), 16 * 8 * 4);
    EXPECT_EQ(asBytes(snapshot->pixelData()), readBytes(*source));
    const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA8Unorm, 16, 8, 9);
    EXPECT_TRUE(snapshot->restore(*target, *context));
    EXPECT_EQ(readBytes(*target), readBytes(*source));
}

// Pixels that would barely shrink stay raw: compressing them would only copy them.
TEST_F(TextureSnapshotTest, PixelsThatWouldNotShrinkStayRaw) {
    constexpr std::int64_t kWidth = 1024;
    constexpr std::int64_t kHeight = 2048;  // 16 chunks of RGBA16Float
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(kWidth * kHeight) * 8);
    // A linear congruential generator with a fixed seed, so the noise is the same on each run. The
    // top byte is used because the low bits of such a generator repeat after short periods.
    // Overflow of the unsigned state simply wraps.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    gpu::TexturePtr source =
        makeTexture(*context->device, gpu::PixelFormat::RGBA16Float, kWidth, kHeight, noise);
    // Watched through a weak pointer: a second owner would make startCompression() copy the
    // texture instead of keeping it.
    const std::weak_ptr<gpu::Texture> watched = source;
    const auto snapshot = TextureSnapshot::adopt(std::move(source));
    ASSERT_NE(snapshot, nullptr);
    snapshot->startCompression(*context);
    snapshot->waitUntilCompressed();
    // Giving up also ends the pending state, and the adopted texture stays in use as the raw
    // pixels at its full 16 MiB.
    EXPECT_FALSE(snapshot->compressionPending());
    EXPECT_FALSE(snapshot->isCompressed());
    EXPECT_TRUE(snapshot->holdsAdoptedTexture());
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(snapshot->memorySize(), kWidth * kHeight * 8);
    const gpu::TexturePtr target =
        makeTexture(*context->device, gpu::PixelFormat::RGBA16Float, kWidth, kHeight);
    EXPECT_TRUE(snapshot->restore(*target, *context));
    EXPECT_EQ(readBytes(*target), noise);
}

TEST_F(TextureSnapshotTest, CompressionOfAReleasedSnapshotIsDropped) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 8, 8);
    auto snapshot = Access::readBack(*source, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    const std::weak_ptr<TextureSnapshot> weak = snapshot;
    // Drops the last owner, as when a snapshot is released while its compression is still queued.
    snapshot.reset();
    Access::compressNow(weak);  // finds the snapshot gone and does nothing
    EXPECT_TRUE(weak.expired());
}

TEST_F(TextureSnapshotTest, CompressionUnderAHoldWaitsForItAndThenCompletes) {
    // Several compression chunks' worth.
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 1024, 600, 8);
    const auto snapshot = Access::readBack(*source, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    {
        // The compression cannot finish while this lives, which makes the unfinished state
        // observable. The block has to end before waitUntilCompressed(), since the queued rest
        // runs only after the hold is gone.
        const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
        Access::compressNow(snapshot);  // stops before its first chunk and queues the rest
        EXPECT_FALSE(snapshot->isCompressed());
        EXPECT_EQ(snapshot->memorySize(), 1024 * 600 * 4);
        // The raw pixels remain readable until the finished chunks replace them.
        EXPECT_EQ(asBytes(snapshot->pixelData()), readBytes(*source));
    }
    snapshot->waitUntilCompressed();
    EXPECT_TRUE(snapshot->isCompressed());
    EXPECT_EQ(asBytes(snapshot->pixelData()), readBytes(*source));
}

TEST_F(TextureSnapshotTest, RawBufferGoesBackToTheDeviceForTheNextSnapshot) {
    // The ways a raw buffer loses its last owner: swapped for compressed data, swapped while a
    // reader still holds it, or destroyed with its snapshot.
    enum class LetGo { compressed, compressedWhileRead, released };
    const struct {
        const char* what;
        LetGo letGo;
    } cases[] = {{"compressed", LetGo::compressed},
                 {"compressed while read", LetGo::compressedWhileRead},
                 {"released", LetGo::released}};
    // 16,384 bytes, exactly the smallest block that the device below keeps.
    constexpr std::size_t kBytes = 64 * 64 * 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps blocks from 16 KiB, so that a small texture shows the reuse.
        const auto pooled = testing::makeTestContext(
            256u << 20, {std::size_t{16} << 10, std::chrono::milliseconds{60'000}});
        gpu::Device& device = *pooled->device;
        const gpu::TexturePtr source =
            makeTexture(device, gpu::PixelFormat::RGBA8Unorm, 64, 64, patternBytes(kBytes, 2));
        auto first = Access::readBack(*source, std::nullopt, *pooled);
        ASSERT_NE(first, nullptr);
        gpu::BufferPtr reading = Access::rawBuffer(*first);
        // Remembered to recognise the block when it is handed out again. It is read only while the
        // reader still holds the buffer.
        const std::byte* memory = reading->contents();
        // Let go before the snapshot gives up its share, so that in these two cases the snapshot
        // is the last owner.
        if (c.letGo != LetGo::compressedWhileRead)
            reading.reset();
        if (c.letGo == LetGo::released)
            first.reset();
        else
            Access::compressNow(first);
        if (reading) {
            // A reader of the raw pixels keeps them until it is done.
            EXPECT_EQ(device.memoryPool().keptBytes(), 0u);
            EXPECT_EQ(std::memcmp(memory, readBytes(*source).data(), kBytes), 0);
            reading.reset();
        }
        EXPECT_EQ(device.memoryPool().keptBytes(), kBytes);
        // One share is the source texture and the other the kept block, 2 * 16,384 bytes in total.
        EXPECT_EQ(device.allocatedSize(), 2 * kBytes) << "the kept memory stays counted";

        // Needs the same number of bytes as the first snapshot, so it should receive the kept
        // block: the address matches, nothing remains in the pool, and the total does not grow
        // because no new memory was taken.
        const auto second = TextureSnapshot::reserve(*source, *pooled);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->rawBufferToFill()->contents(), memory);
        EXPECT_EQ(device.memoryPool().keptBytes(), 0u);
        EXPECT_EQ(device.allocatedSize(), 2 * kBytes);
    }
}

TEST_F(TextureSnapshotTest, RefusesTargetsOfAnotherFormatOrTooSmall) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 6, 4, 1);
    // The rectangle ends at x = 2 + 4 = 6 and y = 1 + 3 = 4, so it just fits a 6 by 4 texture, and
    // a target one pixel smaller in either direction is too small.
    const auto snapshot = TextureSnapshot::create(*source, gpu::Region{{2, 1}, {4, 3}}, *context);
    ASSERT_NE(snapshot, nullptr);
    const gpu::TexturePtr targets[] = {
        texture(gpu::PixelFormat::BGRA8Unorm, 6, 4, 9),  // same size, another format
        texture(gpu::PixelFormat::RGBA8Unorm, 5, 4, 9),  // the rectangle reaches past x = 5
        texture(gpu::PixelFormat::RGBA8Unorm, 6, 3, 9),  // and past y = 3
    };
    for (const gpu::TexturePtr& target : targets) {
        const std::vector<std::uint8_t> before = readBytes(*target);
        EXPECT_FALSE(snapshot->restore(*target, *context));
        EXPECT_EQ(readBytes(*target), before);
    }
}

// The undo budget leaves a pending snapshot's raw size out, so pending must cover exactly
// the time from the start of the compression to its landing.
TEST_F(TextureSnapshotTest, CompressionIsPendingFromItsStartToItsLanding) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 64, 32, 6);
    std::shared_ptr<TextureSnapshot> created;
    {
        // Without the hold the background pool could finish before the check below, and the
        // pending state might already be over.
        const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
        created = TextureSnapshot::create(*source, std::nullopt, *context);
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(created->compressionPending());
    }
    created->waitUntilCompressed();
    EXPECT_FALSE(created->compressionPending());

    const auto adopted = TextureSnapshot::adopt(texture(gpu::PixelFormat::RGBA8Unorm, 64, 32, 6));
    ASSERT_NE(adopted, nullptr);
    EXPECT_FALSE(adopted->compressionPending());  // held as it is until asked to compress
    adopted->startCompression(*context);
    adopted->waitUntilCompressed();
    EXPECT_FALSE(adopted->compressionPending());

    const auto failed = Access::readBack(*source, std::nullopt, *context);
    ASSERT_NE(failed, nullptr);
    // Runs on this thread, so the failed attempt is finished when the call returns and no wait is
    // needed.
    Access::compressNowWith(
        failed, [](std::span<const std::byte>) -> CompressedPixels { throw std::bad_alloc(); });
    EXPECT_FALSE(failed->compressionPending());  // gave up: its raw size is final
}

TEST_F(TextureSnapshotTest, AdoptedTextureIsTheRawPixelsUntilCompressedThenLetGo) {
    gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA16Float, 300, 70, 4);
    const std::vector<std::uint8_t> original = readBytes(*source);
    // Tells when the texture is freed without being an owner of it.
    const std::weak_ptr<gpu::Texture> watched = source;
    // Moves the sole reference in, which lets the snapshot use the texture itself instead of a
    // copy.
    const auto snapshot = TextureSnapshot::adopt(std::move(source));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->holdsAdoptedTexture());
    EXPECT_EQ(Access::rawBuffer(*snapshot), nullptr);  // nothing was copied
    // 300 * 70 * 8 = 168,000 bytes. Until the compression lands the memory size is the same,
    // because the adopted texture is counted as the raw pixels.
    EXPECT_EQ(snapshot->uncompressedSize(), 300 * 70 * 8);
    EXPECT_EQ(snapshot->memorySize(), 300 * 70 * 8);
    EXPECT_EQ(asBytes(snapshot->pixelData()), original);
    const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA16Float, 300, 70, 9);
    // The source here is the adopted texture, not a buffer.
    EXPECT_TRUE(snapshot->restore(*target, *context));
    EXPECT_EQ(readBytes(*target), original);

    // Nothing is compressed before it is asked for; then the texture goes with the raw state.
    EXPECT_FALSE(snapshot->isCompressed());
    snapshot->startCompression(*context);
    snapshot->waitUntilCompressed();
    EXPECT_TRUE(snapshot->isCompressed());
    EXPECT_FALSE(snapshot->holdsAdoptedTexture());
    // The snapshot held the last reference, so the swap to compressed data frees the texture.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(asBytes(snapshot->pixelData()), original);
    const gpu::TexturePtr again = texture(gpu::PixelFormat::RGBA16Float, 300, 70, 11);
    EXPECT_TRUE(snapshot->restore(*again, *context));
    EXPECT_EQ(readBytes(*again), original);

    // Damage to the compressed data leaves the target as it was.
    Access::corrupt(*snapshot);
    const std::vector<std::uint8_t> untouched = readBytes(*again);
    EXPECT_FALSE(snapshot->restore(*again, *context));
    EXPECT_EQ(readBytes(*again), untouched);
}

TEST_F(TextureSnapshotTest, AdoptedTextureStillHeldElsewhereIsCopiedBeforeItCanChange) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 40, 30, 2);
    const std::vector<std::uint8_t> original = readBytes(*source);
    // Passes a copy of the pointer, so the test stays an owner and could still write to the
    // texture.
    const auto snapshot = TextureSnapshot::adopt(source);
    ASSERT_NE(snapshot, nullptr);
    // The copy has to be complete when this returns, as the write below follows at once and must
    // not reach the snapshot.
    snapshot->startCompression(*context);
    EXPECT_FALSE(snapshot->holdsAdoptedTexture());  // its own copy now
    // The snapshot has dropped its share along with making the copy.
    EXPECT_EQ(source.use_count(), 1);

    // The other holder writes; the snapshot keeps what was handed over.
    const std::vector<std::uint8_t> other = patternBytes(original.size(), 77);
    std::memcpy(source->deviceData(), other.data(), other.size());
    // Read once while the compression may still be running and once after it, so both the copied
    // bytes and the chunks made from them are covered.
    EXPECT_EQ(asBytes(snapshot->pixelData()), original);
    snapshot->waitUntilCompressed();
    EXPECT_EQ(asBytes(snapshot->pixelData()), original);
}

TEST_F(TextureSnapshotTest, ReservedSnapshotHoldsWhatItsBufferIsFilledWith) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA16Float, 300, 70, 4);
    // Takes size and format from the texture but none of its pixels; the caller supplies those
    // through rawBufferToFill().
    const auto snapshot = TextureSnapshot::reserve(*source, *context);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->width(), 300);
    EXPECT_EQ(snapshot->height(), 70);
    EXPECT_EQ(snapshot->pixelFormat(), gpu::PixelFormat::RGBA16Float);
    EXPECT_EQ(snapshot->uncompressedSize(), 300 * 70 * 8);
    gpu::Buffer* buffer = snapshot->rawBufferToFill();
    ASSERT_NE(buffer, nullptr);
    // The buffer may be longer than the pixels but not shorter. The ASSERT stops the test before
    // the memcpy could run past its end.
    ASSERT_GE(buffer->length(), source->byteSize());
    // Nothing reads the texture: the bytes are the filler's, here other than the texture's.
    const std::vector<std::uint8_t> filled = patternBytes(source->byteSize(), 21);
    // Filling has to be finished before startCompression(), which ends the access:
    // rawBufferToFill() returns null from then on, and the pointer obtained earlier must not be
    // used any more.
    std::memcpy(buffer->contents(), filled.data(), filled.size());

    // Nothing is compressed before it is asked for, and nothing can be filled after.
    EXPECT_FALSE(snapshot->isCompressed());
    snapshot->startCompression(*context);
    EXPECT_EQ(snapshot->rawBufferToFill(), nullptr);
    snapshot->waitUntilCompressed();
    EXPECT_TRUE(snapshot->isCompressed());
    EXPECT_EQ(asBytes(snapshot->pixelData()), filled);
    // The texture still holds its own pattern here, so finding the filler's bytes in it afterwards
    // proves that the restore wrote them.
    EXPECT_TRUE(snapshot->restore(*source, *context));
    EXPECT_EQ(readBytes(*source), filled);

    // A snapshot taken by create() has nothing to fill.
    EXPECT_EQ(TextureSnapshot::create(*source, std::nullopt, *context)->rawBufferToFill(), nullptr);
}

TEST_F(TextureSnapshotTest, ReleasedAdoptingSnapshotLetsTheTextureGo) {
    gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 64, 64, 6);
    const std::weak_ptr<gpu::Texture> watched = source;
    auto snapshot = TextureSnapshot::adopt(std::move(source));
    ASSERT_NE(snapshot, nullptr);
    snapshot.reset();  // never compressed: a command that failed before its swap
    // No compression was started, so nothing but the snapshot owned the texture, and destroying
    // one frees the other.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(TextureSnapshot::adopt(nullptr), nullptr);
}

TEST_F(TextureSnapshotTest, CorruptStreamIsRefusedNotHandedOutAsPixels) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 32, 32);
    const auto snapshot = Access::readBack(*source, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    // Compressed on this thread first, because corrupt() needs the chunks to exist.
    Access::compressNow(snapshot);
    Access::corrupt(*snapshot);

    // An empty result is how pixelData() reports chunks that do not decode.
    EXPECT_TRUE(snapshot->pixelData().empty());
    const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA8Unorm, 32, 32, 7);
    const std::vector<std::uint8_t> before = readBytes(*target);
    EXPECT_FALSE(snapshot->restore(*target, *context));
    EXPECT_EQ(readBytes(*target), before);
}

TEST_F(TextureSnapshotTest, RegionsRoundTripThroughTheirRowsAcrossChunks) {
    // Big enough for several compression chunks, so that chunks begin and end inside rows.
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA16Float, 700, 600, 11);
    const gpu::Region regions[] = {
        {{0, 0}, {700, 600}},    // whole rows: compressed and decoded in place
        {{0, 100}, {700, 300}},  // whole rows, starting further down
        {{3, 5}, {611, 590}},    // part rows: gathered and scattered chunk by chunk
    };
    const std::vector<std::uint8_t> source8 = readBytes(*source);
    for (const gpu::Region& region : regions) {
        SCOPED_TRACE(region.size.width);
        const auto snapshot = Access::readBack(*source, region, *context);
        ASSERT_NE(snapshot, nullptr);
        // Guards the purpose of the test: should the chunk size grow past a region's size, this
        // fails instead of letting the test pass with a single chunk.
        EXPECT_GT(snapshot->uncompressedSize(), static_cast<std::int64_t>(kCompressionChunkBytes));

        // The region's rows back to back with no gaps, which is the layout pixelData() must
        // return.
        std::vector<std::uint8_t> packed;
        for (std::int64_t y = 0; y < region.size.height; ++y) {
            // For the region at (3, 5) the first row begins at byte (5 * 700 + 3) * 8 = 28,024 and
            // is 611 * 8 = 4,888 bytes long.
            const std::size_t begin =
                static_cast<std::size_t>(((region.origin.y + y) * 700 + region.origin.x) * 8);
            packed.insert(
                packed.end(), source8.begin() + static_cast<std::ptrdiff_t>(begin),
                source8.begin() + static_cast<std::ptrdiff_t>(
                                      begin + static_cast<std::size_t>(region.size.width * 8)));
        }

        // Has the same seed as the targets below, so the expected bytes are the target's pattern
        // outside the region and the source's pixels inside it.
        const gpu::TexturePtr blank = texture(gpu::PixelFormat::RGBA16Float, 700, 600, 77);
        std::vector<std::uint8_t> expected = readBytes(*blank);
        for (std::int64_t y = region.origin.y; y < region.origin.y + region.size.height; ++y) {
            const std::size_t begin = static_cast<std::size_t>((y * 700 + region.origin.x) * 8);
            std::memcpy(&expected[begin], &source8[begin],
                        static_cast<std::size_t>(region.size.width * 8));
        }
        // From the raw copy, then from the compressed chunks.
        for (const bool compressed : {false, true}) {
            // The raw pass must come first, since a compressed snapshot does not go back to raw.
            if (compressed)
                Access::compressNow(snapshot);
            ASSERT_EQ(snapshot->isCompressed(), compressed);
            EXPECT_EQ(asBytes(snapshot->pixelData()), packed);
            // A new target for each pass, so that the first restore's pixels cannot hide a second
            // one that writes nothing.
            const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA16Float, 700, 600, 77);
            EXPECT_TRUE(snapshot->restore(*target, *context));
            EXPECT_EQ(readBytes(*target), expected);
        }
    }
}

TEST_F(TextureSnapshotTest, DamageAnywhereLeavesTheTargetUntouched) {
    // The damaged chunk is the last one: every chunk before it would decode.
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA16Float, 700, 600, 4);
    // Covers the whole texture and a region of part rows, because chunks of whole rows are decoded
    // in place while part rows are scattered into the target.
    for (const std::optional<gpu::Region> region :
         {std::optional<gpu::Region>{}, std::optional<gpu::Region>{{{1, 1}, {650, 590}}}}) {
        const auto snapshot = TextureSnapshot::create(*source, region, *context);
        ASSERT_NE(snapshot, nullptr);
        // The chunks must have landed before they are damaged: corruptLastChunk() dereferences
        // them, and a later swap would replace the damage.
        snapshot->waitUntilCompressed();
        Access::corruptLastChunk(*snapshot);
        const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA16Float, 700, 600, 9);
        const std::vector<std::uint8_t> before = readBytes(*target);
        // With the fault in the last chunk, a restore that wrote each chunk to the target as soon
        // as it was decoded would already have changed most of it.
        EXPECT_FALSE(snapshot->restore(*target, *context));
        EXPECT_EQ(readBytes(*target), before);
    }
}

TEST_F(TextureSnapshotTest, BadRegionsGiveNoSnapshot) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RG8Unorm, 4, 3);
    // In order: no width, a negative height, an origin left of the texture, 3 + 2 = 5 past the
    // width of 4, and 2 + 2 = 4 past the height of 3. In the last two origin plus width exceeds 64
    // bits, so the bounds check must not rely on a plain sum.
    const gpu::Region regions[] = {
        {{0, 0}, {0, 3}},
        {{0, 0}, {4, -1}},
        {{-1, 0}, {2, 2}},
        {{3, 0}, {2, 1}},
        {{0, 2}, {1, 2}},
        {{std::numeric_limits<std::int64_t>::max(), 0}, {2, 2}},
        {{1, 1}, {std::numeric_limits<std::int64_t>::max(), 1}},
    };
    for (const gpu::Region& region : regions) {
        EXPECT_EQ(TextureSnapshot::create(*source, region, *context), nullptr)
            << region.origin.x << "," << region.origin.y << " " << region.size.width << "x"
            << region.size.height;
    }
}

TEST_F(TextureSnapshotTest, DeviceFailuresAreReportedAndChangeNothing) {
    const gpu::TexturePtr source = texture(gpu::PixelFormat::RGBA8Unorm, 4, 3);
    // Spent by the create() that follows, which needs a command buffer to read the texture. The
    // next create() succeeds on the same device.
    context->device->failNextCommandBuffer();
    EXPECT_EQ(TextureSnapshot::create(*source, std::nullopt, *context), nullptr);

    const auto snapshot = TextureSnapshot::create(*source, std::nullopt, *context);
    ASSERT_NE(snapshot, nullptr);
    const gpu::TexturePtr target = texture(gpu::PixelFormat::RGBA8Unorm, 4, 3, 50);
    const std::vector<std::uint8_t> before = readBytes(*target);
    // Armed after the snapshot exists, so that it is the restore that fails.
    context->device->failNextCommandBuffer();
    EXPECT_FALSE(snapshot->restore(*target, *context));
    EXPECT_EQ(readBytes(*target), before);

    // No memory left for the read-back buffer.
    context->device->setWorkingSetLimit(context->device->allocatedSize());
    EXPECT_EQ(TextureSnapshot::create(*source, std::nullopt, *context), nullptr);
}

}  // namespace
}  // namespace velvik
