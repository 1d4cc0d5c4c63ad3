#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;

TEST(DeviceTest, TexturesStartZeroedAndAreAccounted) {
    Device device(1 << 20);
    TexturePtr texture = device.makeTexture({PixelFormat::RGBA16Float, 7, 3});
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->bytesPerRow(), 7u * 8u);
    EXPECT_EQ(texture->byteSize(), 7u * 3u * 8u);
    EXPECT_EQ(device.allocatedSize(), texture->byteSize());
    for (std::uint8_t b : readBytes(*texture))
        ASSERT_EQ(b, 0);
    texture.reset();
    EXPECT_EQ(device.allocatedSize(), 0u);
}

TEST(DeviceTest, RefusesBadTextureRequests) {
    struct Case {
        const char* what;
        TextureDescriptor descriptor;
    };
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
        EXPECT_EQ(device.makeTexture(c.descriptor), nullptr) << c.what;
    }
    EXPECT_EQ(device.allocatedSize(), 0u);
    EXPECT_NE(device.makeTexture({PixelFormat::RGBA8Unorm, 512, 512}), nullptr);
}

TEST(DeviceTest, InjectedFailuresHappenOnce) {
    Device device(1 << 20);
    device.failNextTextureCreation();
    EXPECT_EQ(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    // A failure placed after two successful creations.
    device.failNextTextureCreation(2);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_EQ(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);
    EXPECT_NE(device.makeTexture({PixelFormat::R16Float, 2, 2}), nullptr);

    auto shared = std::make_shared<Device>(1 << 20);
    auto queue = shared->makeCommandQueue();
    shared->failNextCommandBuffer();
    EXPECT_EQ(queue->makeCommandBuffer(), nullptr);
    EXPECT_NE(queue->makeCommandBuffer(), nullptr);
}

TEST(TextureTest, CpuAccessOnlyForSharedStorage) {
    Device device(1 << 20);
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    TexturePtr privateTexture = makeTexture(device, PixelFormat::RG8Unorm, 2, 2);
    TexturePtr sharedTexture =
        makeTexture(device, PixelFormat::RG8Unorm, 2, 2, {}, StorageMode::Shared);
    std::vector<std::uint8_t> out(8, 0xEE);

    EXPECT_FALSE(privateTexture->replaceRegion({{0, 0}, {2, 2}}, pixels.data(), 4));
    EXPECT_FALSE(privateTexture->getBytes(out.data(), 4, {{0, 0}, {2, 2}}));

    EXPECT_TRUE(sharedTexture->replaceRegion({{0, 0}, {2, 2}}, pixels.data(), 4));
    EXPECT_TRUE(sharedTexture->getBytes(out.data(), 4, {{0, 0}, {2, 2}}));
    EXPECT_EQ(out, pixels);

    // A region that reaches outside the texture is refused whole.
    EXPECT_FALSE(sharedTexture->getBytes(out.data(), 4, {{1, 0}, {2, 2}}));
    EXPECT_FALSE(sharedTexture->getBytes(out.data(), 4, {{-1, 0}, {1, 1}}));
    // A row pitch shorter than the region's rows is refused.
    EXPECT_FALSE(sharedTexture->getBytes(out.data(), 3, {{0, 0}, {2, 2}}));
}

class CommandBufferTest : public ::testing::Test {
protected:
    std::shared_ptr<Device> device = std::make_shared<Device>(64 << 20);
    std::shared_ptr<CommandQueue> queue = device->makeCommandQueue();
};

TEST_F(CommandBufferTest, BlitCopiesARegion) {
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
    std::memset(small->deviceData(), 0x55, small->byteSize());

    const std::function<void(BlitCommandEncoder&)> bad[] = {
        [&](BlitCommandEncoder& b) { b.copyTexture(rgba.get(), rg.get()); },
        [&](BlitCommandEncoder& b) { b.copyTexture(rgba.get(), small.get()); },
        [&](BlitCommandEncoder& b) {
            b.copyTexture(rgba.get(), {3, 3}, {2, 2}, small.get(), {0, 0});
        },
        [&](BlitCommandEncoder& b) {
            b.copyTextureToBuffer(rgba.get(), {0, 0}, {2, 2}, buffer.get(), 0, 8);
        },
        [&](BlitCommandEncoder& b) {
            b.copyBufferToTexture(buffer.get(), 4, 8, {2, 1}, small.get(), {0, 0});
        },
        [&](BlitCommandEncoder& b) { b.fillBuffer(buffer.get(), 4, 5, 0); },
    };
    for (const auto& encode : bad) {
        auto commandBuffer = queue->makeCommandBuffer();
        auto* blit = commandBuffer->makeBlitCommandEncoder();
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
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(200 - i);
    TexturePtr texture = makeTexture(*device, PixelFormat::R16Float, 3, 2, pixels);
    TexturePtr copy = makeTexture(*device, PixelFormat::R16Float, 3, 2);
    BufferPtr buffer = device->makeBuffer(2 * 8);  // padded rows of 8 bytes

    auto commandBuffer = queue->makeCommandBuffer();
    auto* blit = commandBuffer->makeBlitCommandEncoder();
    blit->copyTextureToBuffer(texture.get(), {0, 0}, {3, 2}, buffer.get(), 0, 8);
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
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        const char* what;
        Origin from;
        Origin to;
        Size size;
    };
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
    static constexpr std::uint32_t kThreads = 3 * 16 * 1024 + 5;
    static constexpr std::uint32_t kSetups = kThreads, kReleases = kThreads + 1;
};

std::uint32_t* bufferWords(const KernelArgs& args) {
    return reinterpret_cast<std::uint32_t*>(args.buffers[1].buffer->contents());
}

class Prepared {
public:
    Prepared(std::uint32_t value, std::uint32_t* releases) : value(value), releases(releases) {}
    ~Prepared() { ++*releases; }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    const std::uint32_t value;
    std::uint32_t* const releases;
};

std::shared_ptr<const void> countedSetup(const KernelArgs& args) {
    std::uint32_t* words = bufferWords(args);
    ++words[SetupCounts::kSetups];
    return std::make_shared<const Prepared>(args.record<std::uint32_t>(0),
                                            words + SetupCounts::kReleases);
}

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
        std::memset(words->contents(), 0, words->length());
        auto pipeline = std::make_shared<const ComputePipelineState>(ComputePipelineState{
            "writePrepared", writePrepared, nullptr, withSetup ? countedSetup : nullptr});
        auto commandBuffer = queue->makeCommandBuffer();
        auto* encoder = commandBuffer->makeComputeCommandEncoder();
        encoder->setComputePipelineState(pipeline);
        encoder->setBuffer(words.get(), 0, 1);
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
    for (std::uint32_t y = range.y0; y < range.y1; ++y)
        ++words[y];
}

TEST_F(CommandBufferTest, DispatchesCoverEveryRowOnceInBandsOfWholeRows) {
    struct Grid {
        std::uint32_t width, height;
    };
    for (const RowBands bands : {RowBands::few, RowBands::many}) {
        for (const Grid grid : {Grid{5, 2}, Grid{3, 9001}, Grid{4096, 777}}) {
            SCOPED_TRACE(::testing::Message() << "bands " << static_cast<int>(bands) << ", grid "
                                              << grid.width << " x " << grid.height);
            BufferPtr words = device->makeBuffer(4 * (grid.height + 1));
            std::memset(words->contents(), 0, words->length());
            auto pipeline = std::make_shared<const ComputePipelineState>(
                ComputePipelineState{"countRows", countRows, nullptr, nullptr, bands});
            auto commandBuffer = queue->makeCommandBuffer();
            auto* encoder = commandBuffer->makeComputeCommandEncoder();
            encoder->setComputePipelineState(pipeline);
            encoder->setBuffer(words.get(), 0, 1);
            encoder->dispatchThreadgroups({grid.width, grid.height}, {1, 1});
            encoder->endEncoding();
            commandBuffer->commit();
            ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);
            const auto* word = reinterpret_cast<const std::uint32_t*>(words->contents());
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
    EXPECT_EQ(commandBuffer->makeBlitCommandEncoder(), nullptr);
    compute->endEncoding();
    EXPECT_NE(commandBuffer->makeBlitCommandEncoder(), nullptr);
}

}  // namespace
}  // namespace velvik::gpu
