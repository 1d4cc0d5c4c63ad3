#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "EngineTestContext.h"
#include "engine/PixelCompression.h"

namespace velvik {
namespace {

std::vector<std::byte> sampleBytes(std::size_t length) {
    // Runs of repeated bytes broken by a counter: compressible, but not trivially.
    std::vector<std::byte> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::byte>((i / 7) % 13 + (i % 4093 == 0 ? i / 4093 : 0));
    }
    return bytes;
}

TEST(PixelCompressionTest, RoundTripsAcrossChunkBoundaries) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{40},
                                     kCompressionChunkBytes, kCompressionChunkBytes * 2 + 12345}) {
        SCOPED_TRACE(length);
        const std::vector<std::byte> raw = sampleBytes(length);
        const CompressedPixels compressed = compressPixels(raw);
        EXPECT_EQ(compressed.rawSize, length);
        std::vector<std::byte> decoded(length, std::byte{0xAB});
        ASSERT_TRUE(decompressPixels(compressed, decoded));
        EXPECT_TRUE(decoded == raw);
    }
}

TEST(PixelCompressionTest, ChunksKeptRawDecodeAsThemselves) {
    // What a chunk looks like when the encoder failed on it.
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes + 300);
    CompressedPixels compressed = compressPixels(raw);
    compressed.chunks[1].bytes.assign(
        reinterpret_cast<const char*>(raw.data()) + kCompressionChunkBytes,
        reinterpret_cast<const char*>(raw.data()) + raw.size());
    compressed.chunks[1].stored = true;
    std::vector<std::byte> decoded(raw.size());
    ASSERT_TRUE(decompressPixels(compressed, decoded));
    EXPECT_TRUE(decoded == raw);
}

TEST(PixelCompressionTest, CompressesRepetitivePixels) {
    const std::vector<std::byte> zeros(kCompressionChunkBytes * 2, std::byte{0});
    EXPECT_LT(compressPixels(zeros).compressedSize(), zeros.size() / 50);
}

TEST(PixelCompressionTest, NeverHoldsMoreThanTheRawBytes) {
    // Noise does not shrink, and tiny inputs carry the block overhead: both are kept raw.
    std::vector<std::byte> noise(kCompressionChunkBytes + 777);
    std::uint32_t state = 0x9E3779B9u;
    for (std::byte& value : noise) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::byte>(state >> 24);
    }
    for (const std::size_t length : {std::size_t{1}, std::size_t{30}, noise.size()}) {
        SCOPED_TRACE(length);
        const std::span<const std::byte> raw(noise.data(), length);
        const CompressedPixels compressed = compressPixels(raw);
        EXPECT_LE(compressed.compressedSize(), length);
        std::vector<std::byte> decoded(length);
        ASSERT_TRUE(decompressPixels(compressed, decoded));
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), raw.begin()));
    }
}

TEST(PixelCompressionTest, StreamsThatDoNotDecodeAreRefused) {
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes + 999);
    const CompressedPixels good = compressPixels(raw);
    std::vector<std::byte> out(raw.size());

    CompressedPixels truncated = good;
    truncated.chunks[1].bytes.resize(truncated.chunks[1].bytes.size() / 2);
    EXPECT_FALSE(decompressPixels(truncated, out));

    CompressedPixels garbage = good;
    std::memset(garbage.chunks[0].bytes.data(), 0xFF, garbage.chunks[0].bytes.size());
    EXPECT_FALSE(decompressPixels(garbage, out));

    CompressedPixels missingChunk = good;
    missingChunk.chunks.pop_back();
    EXPECT_FALSE(decompressPixels(missingChunk, out));

    CompressedPixels shortStored = good;
    shortStored.chunks[1].stored = true;  // stored chunks must hold exactly their raw length
    EXPECT_FALSE(decompressPixels(shortStored, out));

    std::vector<std::byte> wrongSize(raw.size() - 1);
    EXPECT_FALSE(decompressPixels(good, wrongSize));
}

}  // namespace
}  // namespace velvik
