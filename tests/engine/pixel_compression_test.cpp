/*
 * Exercises the chunked LZ4 compression of pixel bytes and the block check used with it. Input is
 * a run of bytes or rows with a stride, cut into chunks that hold either an LZ4 block or, where
 * that does not shrink, the raw bytes with the stored flag set. Compression can be sampled first,
 * stopped and taken up again, and the results are compared with one plain compressPixels call. On
 * the decoding side the tests require damaged data to be refused, and refused before the output is
 * touched.
 */
#include <gtest/gtest.h>

#include <lz4.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "EngineTestContext.h"
#include "engine/Lz4BlockCheck.h"
#include "engine/PixelCompression.h"

namespace velvik {
namespace {

std::vector<std::byte> sampleBytes(std::size_t length) {
    // Runs of repeated bytes broken by a counter: compressible, but not trivially.
    std::vector<std::byte> bytes(length);
    // Values change every 7 bytes and the pattern repeats after 91. At multiples of 4093 a growing
    // counter is added: byte 4093 is 584 % 13 = 12, plus 1, so 13.
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::byte>((i / 7) % 13 + (i % 4093 == 0 ? i / 4093 : 0));
    }
    return bytes;
}

// Bytes no compressor can shrink, as the low bits of a 16-bit photograph are.
std::vector<std::byte> noiseBytes(std::size_t length) {
    std::vector<std::byte> bytes(length);
    // The fixed seed gives the same bytes on each run. It must not be zero, because the shifts and
    // xors below would then yield zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::byte& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::byte>(state >> 24);
    }
    return bytes;
}

// The verdict comes from a sample of the chunks, so the cases cover content that shrinks, content
// that does not, a mix, and input too short to sample.
TEST(PixelCompressionTest, CompressionPaysWhenTheSampledChunksShrink) {
    constexpr std::size_t kMany = 16 * kCompressionChunkBytes;
    // The first half stays zero from the vector's construction and the second half is noise, so
    // the zeros alone must save enough for compression to pay.
    const auto halfNoise = [] {
        std::vector<std::byte> bytes(kMany);
        const std::vector<std::byte> noise = noiseBytes(kMany / 2);
        std::copy(noise.begin(), noise.end(), bytes.begin() + kMany / 2);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        bool pays;
    } cases[] = {
        {"zeros", std::vector<std::byte>(kMany), true},
        {"a pattern", sampleBytes(kMany), true},
        {"noise", noiseBytes(kMany), false},
        {"half zeros, half noise", halfNoise(), true},
        // Too few chunks to judge from a sample: compressing them costs little anyway.
        {"noise of a few chunks", noiseBytes(4 * kCompressionChunkBytes), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole buffer is passed as a single row, so its length and its stride are the same.
        EXPECT_EQ(compressionPays(ConstByteRows{c.bytes.data(), c.bytes.size(), c.bytes.size(), 1}),
                  c.pays);
    }
    // Rows that lie apart in memory are judged by their own bytes (zeros), not the noise
    // between them.
    std::vector<std::byte> spaced = noiseBytes(kMany);
    const std::size_t stride = kCompressionChunkBytes / 4;
    // A row fills three quarters of its stride. With four strides to a chunk there are 64 rows,
    // and a quarter of the memory stays noise that must not be sampled.
    const std::size_t rowBytes = stride * 3 / 4;
    for (std::size_t row = 0; row < kMany / stride; ++row)
        std::fill_n(spaced.begin() + static_cast<std::ptrdiff_t>(row * stride), rowBytes,
                    std::byte{0});
    EXPECT_TRUE(compressionPays(ConstByteRows{spaced.data(), rowBytes, stride, kMany / stride}));
}

// The chunks compressed to judge are kept for the compression that follows, as it would make
// them.
TEST(PixelCompressionTest, TheChunksSampledToJudgeAreKept) {
    // Sixteen full chunks and 77 bytes more make seventeen chunks, the last one short.
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes * 16 + 77);
    const ConstByteRows rows{raw.data(), raw.size(), raw.size(), 1};
    CompressedPixels sampled;
    // The second argument receives the sampled chunks; the ones not sampled are left empty in it.
    ASSERT_TRUE(compressionPays(rows, &sampled));
    const CompressedPixels whole = compressPixels(raw);
    ASSERT_EQ(sampled.chunks.size(), whole.chunks.size());
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < sampled.chunks.size(); ++i) {
        // Empty bytes mark a chunk that was not sampled, so there is nothing to compare yet.
        if (sampled.chunks[i].bytes.empty())
            continue;
        kept.push_back(i);
        EXPECT_TRUE(sampled.chunks[i].bytes == whole.chunks[i].bytes) << "chunk " << i;
        EXPECT_EQ(sampled.chunks[i].digest, whole.chunks[i].digest) << "chunk " << i;
    }
    // Of the chunks 0 to 16 every second one is sampled, starting at 1, which makes eight.
    EXPECT_EQ(kept, (std::vector<std::size_t>{1, 3, 5, 7, 9, 11, 13, 15}));
    // Fills the nine chunks the sample left empty. The null stop callback means the run goes on to
    // its end.
    compressMissingChunks(rows, sampled, nullptr);
    std::vector<std::byte> decoded(raw.size());
    ASSERT_TRUE(decompressPixels(sampled, decoded));
    EXPECT_TRUE(decoded == raw);
}

TEST(PixelCompressionTest, RoundTripsAcrossChunkBoundaries) {
    // The lengths cover empty input, inputs far below a chunk, exactly one chunk, and a length
    // that ends inside a chunk.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{40},
                                     kCompressionChunkBytes, kCompressionChunkBytes * 2 + 12345}) {
        SCOPED_TRACE(length);
        const std::vector<std::byte> raw = sampleBytes(length);
        const CompressedPixels compressed = compressPixels(raw);
        EXPECT_EQ(compressed.rawSize, length);
        // The sample contains zeros, so a zeroed buffer could hide bytes the decoder did not
        // write; 0xAB makes them show.
        std::vector<std::byte> decoded(length, std::byte{0xAB});
        ASSERT_TRUE(decompressPixels(compressed, decoded));
        EXPECT_TRUE(decoded == raw);
    }
}

TEST(PixelCompressionTest, StoppedCompressionTakenUpAgainEndsAsAWholeOne) {
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes * 4 + 999);
    const ConstByteRows rows{raw.data(), raw.size(), raw.size(), 1};
    // Stops after two chunks have begun (the chunks run in parallel, so which two varies).
    std::atomic<int> begun{0};
    CompressedPixels progress;
    // The callback returns true to stop. Its first two calls see 0 and 1 and let a chunk begin;
    // later calls see 2 or more.
    compressMissingChunks(rows, progress, [&begun] { return begun.fetch_add(1) >= 2; });
    EXPECT_FALSE(holdsEveryChunk(progress));
    EXPECT_EQ(
        std::count_if(progress.chunks.begin(), progress.chunks.end(),
                      [](const CompressedPixels::Chunk& chunk) { return !chunk.bytes.empty(); }),
        2);

    // The second call keeps the two finished chunks and compresses the remaining three of five.
    compressMissingChunks(rows, progress, [] { return false; });
    ASSERT_TRUE(holdsEveryChunk(progress));
    const CompressedPixels whole = compressPixels(raw);
    ASSERT_EQ(progress.chunks.size(), whole.chunks.size());
    for (std::size_t i = 0; i < whole.chunks.size(); ++i) {
        // Bytes and digests must equal those of an uninterrupted run, so a resumed result can be
        // used in its place.
        EXPECT_TRUE(progress.chunks[i].bytes == whole.chunks[i].bytes) << "chunk " << i;
        EXPECT_EQ(progress.chunks[i].digest, whole.chunks[i].digest) << "chunk " << i;
    }
    std::vector<std::byte> decoded(raw.size());
    ASSERT_TRUE(decompressPixels(progress, decoded));
    EXPECT_TRUE(decoded == raw);
}

// The chunks of a large compression are cut from one block, stopped and taken up again or
// not, with half of them stored raw; a copy holds chunks of its own and outlives the original.
TEST(PixelCompressionTest, ALargeCompressionCutsItsChunksFromOneBlock) {
    std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes * 12 + 999);
    const std::vector<std::byte> noise = noiseBytes(kCompressionChunkBytes * 6);
    // Noise covers the first six of the thirteen chunks, so the front one ends up stored raw and
    // the back one compressed.
    std::copy(noise.begin(), noise.end(), raw.begin());
    const ConstByteRows rows{raw.data(), raw.size(), raw.size(), 1};
    std::atomic<int> begun{0};
    auto progress = std::make_unique<CompressedPixels>();
    // Stops after five chunks have begun; the next call has to go on in the same block, as the
    // check on every chunk below shows.
    compressMissingChunks(rows, *progress, [&begun] { return begun.fetch_add(1) >= 5; });
    compressMissingChunks(rows, *progress, [] { return false; });
    ASSERT_TRUE(holdsEveryChunk(*progress));
    // This shared pointer keeps the block alive after progress is reset, so it can still be asked
    // whether it holds an address.
    const std::shared_ptr<ChunkMemory> memory = progress->memory;
    ASSERT_NE(memory, nullptr);
    for (const CompressedPixels::Chunk& chunk : progress->chunks)
        EXPECT_TRUE(memory->holds(chunk.bytes.data()));
    EXPECT_TRUE(progress->chunks.front().stored);
    EXPECT_FALSE(progress->chunks.back().stored);

    const CompressedPixels copy = *progress;
    // Destroying the original before decoding proves that the copy does not lean on its chunks.
    progress.reset();
    for (const CompressedPixels::Chunk& chunk : copy.chunks)
        EXPECT_FALSE(memory->holds(chunk.bytes.data()));
    std::vector<std::byte> decoded(raw.size());
    ASSERT_TRUE(decompressPixels(copy, decoded));
    EXPECT_TRUE(decoded == raw);

    // Two chunks are too few for a block of their own, so memory stays null.
    EXPECT_EQ(compressPixels(sampleBytes(kCompressionChunkBytes * 2)).memory, nullptr)
        << "a few chunks come from the heap";
}

// A block hands out bytes until it is full, then the heap serves; trimmed, it keeps what it
// handed out and gives back the rest.
TEST(PixelCompressionTest, ChunkMemoryServesUntilFull) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // The block has 8 MiB. The first vector takes 3, and the second asks for 6, which no longer
    // fits in the remaining 5 and so goes to the heap.
    const std::shared_ptr<ChunkMemory> memory = ChunkMemory::reserve(8 * kMiB);
    ASSERT_NE(memory, nullptr);
    using Bytes = std::vector<char, ChunkAllocator<char>>;
    Bytes first(ChunkAllocator<char>{memory});
    first.assign(3 * kMiB, 'a');
    Bytes second(ChunkAllocator<char>{memory});
    second.assign(6 * kMiB, 'b');
    EXPECT_TRUE(memory->holds(first.data()));
    EXPECT_FALSE(memory->holds(second.data()));
    // Trimming must leave the first vector's bytes in place and readable, which the count below
    // checks.
    memory->trim();
    EXPECT_EQ(std::count(first.begin(), first.end(), 'a'), std::ssize(first));
    Bytes third(ChunkAllocator<char>{memory});
    // Even 100 bytes go to the heap now, although 5 MiB of the block were unused before the trim.
    third.assign(100, 'c');
    EXPECT_FALSE(memory->holds(third.data()));
    EXPECT_EQ(std::count(third.begin(), third.end(), 'c'), 100);
}

TEST(PixelCompressionTest, ChunksKeptRawDecodeAsThemselves) {
    // What a chunk looks like when the encoder failed on it.
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes + 300);
    CompressedPixels compressed = compressPixels(raw);
    // Replaces the second chunk's block with its 300 raw bytes, which begin one chunk length into
    // the input.
    compressed.chunks[1].bytes.assign(
        reinterpret_cast<const char*>(raw.data()) + kCompressionChunkBytes,
        reinterpret_cast<const char*>(raw.data()) + raw.size());
    // The flag tells the decoder to take the bytes as they are. The digest still belongs to the
    // replaced block, and that must not make a stored chunk fail.
    compressed.chunks[1].stored = true;
    std::vector<std::byte> decoded(raw.size());
    ASSERT_TRUE(decompressPixels(compressed, decoded));
    EXPECT_TRUE(decoded == raw);
}

TEST(PixelCompressionTest, CompressesRepetitivePixels) {
    const std::vector<std::byte> zeros(kCompressionChunkBytes * 2, std::byte{0});
    // Zeros must shrink to less than 2 percent of their size, counting whatever compressedSize
    // includes.
    EXPECT_LT(compressPixels(zeros).compressedSize(), zeros.size() / 50);
}

TEST(PixelCompressionTest, NeverHoldsMoreThanTheRawBytes) {
    // Noise does not shrink, and tiny inputs carry the block overhead: both are kept raw.
    std::vector<std::byte> noise(kCompressionChunkBytes + 777);
    std::uint32_t state = 0x9E3779B9u;
    for (std::byte& value : noise) {
        // A linear congruential step that wraps modulo 2^32. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::byte>(state >> 24);
    }
    for (const std::size_t length : {std::size_t{1}, std::size_t{30}, noise.size()}) {
        SCOPED_TRACE(length);
        const std::span<const std::byte> raw(noise.data(), length);
        const CompressedPixels compressed = compressPixels(raw);
        // Equality is allowed, since a chunk kept raw takes exactly its own length.
        EXPECT_LE(compressed.compressedSize(), length);
        std::vector<std::byte> decoded(length);
        ASSERT_TRUE(decompressPixels(compressed, decoded));
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), raw.begin()));
    }
}

// Each case damages a fresh copy of one good result in a single way, so a refusal can be traced to
// that damage.
TEST(PixelCompressionTest, StreamsThatDoNotDecodeAreRefused) {
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes + 999);
    const CompressedPixels good = compressPixels(raw);
    std::vector<std::byte> out(raw.size());

    CompressedPixels truncated = good;
    truncated.chunks[1].bytes.resize(truncated.chunks[1].bytes.size() / 2);
    EXPECT_FALSE(decompressPixels(truncated, out));

    CompressedPixels garbage = good;
    // In the LZ4 block format 0xFF opens a literal run of 15 or more, and each further 0xFF
    // extends it, so the length runs on past the end of the block.
    std::memset(garbage.chunks[0].bytes.data(), 0xFF, garbage.chunks[0].bytes.size());
    EXPECT_FALSE(decompressPixels(garbage, out));

    CompressedPixels missingChunk = good;
    // The chunk count no longer fits rawSize, which is unchanged, so the output could not be
    // filled.
    missingChunk.chunks.pop_back();
    EXPECT_FALSE(decompressPixels(missingChunk, out));

    CompressedPixels shortStored = good;
    // Chunk 1 holds an LZ4 block shorter than its 999 raw bytes, so the flag contradicts its
    // length.
    shortStored.chunks[1].stored = true;  // stored chunks must hold exactly their raw length
    EXPECT_FALSE(decompressPixels(shortStored, out));

    // The output must have exactly rawSize bytes; one byte less is refused even though the data is
    // good.
    std::vector<std::byte> wrongSize(raw.size() - 1);
    EXPECT_FALSE(decompressPixels(good, wrongSize));
}

TEST(PixelCompressionTest, RowsCompressAndDecodeLikeTheirPackedBytes) {
    // Rows with a gap after each, as a region inside a wider texture lies; chunks then start
    // and end inside rows.
    constexpr std::size_t kLength = 3000;
    // Each row of 3000 bytes is followed by a gap of 333. The 800 rows hold 2,400,000 bytes spread
    // over 2,666,400.
    constexpr std::size_t kStride = 3333;
    constexpr std::size_t kRows = 800;
    const std::vector<std::byte> memory = sampleBytes(kStride * kRows);
    // The reference: the same rows copied end to end without their gaps.
    std::vector<std::byte> packed;
    for (std::size_t row = 0; row < kRows; ++row)
        packed.insert(packed.end(), memory.begin() + static_cast<std::ptrdiff_t>(row * kStride),
                      memory.begin() + static_cast<std::ptrdiff_t>(row * kStride + kLength));

    const CompressedPixels fromRows =
        compressPixels(ConstByteRows{memory.data(), kLength, kStride, kRows});
    const CompressedPixels fromPacked = compressPixels(packed);
    ASSERT_EQ(fromRows.rawSize, packed.size());
    ASSERT_EQ(fromRows.chunks.size(), fromPacked.chunks.size());
    for (std::size_t i = 0; i < fromRows.chunks.size(); ++i) {
        // Chunks are cut by position in the packed bytes, so the stride must leave no trace in the
        // result.
        EXPECT_EQ(fromRows.chunks[i].bytes, fromPacked.chunks[i].bytes) << i;
        EXPECT_EQ(fromRows.chunks[i].stored, fromPacked.chunks[i].stored) << i;
    }

    // A marker value fills the target, so a write into a gap would be seen.
    std::vector<std::byte> target(kStride * kRows, std::byte{0x5A});
    ASSERT_TRUE(
        decompressPixels(fromRows, MutableByteRows{target.data(), kLength, kStride, kRows}));
    for (std::size_t row = 0; row < kRows; ++row) {
        const auto rowBegin = target.begin() + static_cast<std::ptrdiff_t>(row * kStride);
        ASSERT_TRUE(std::equal(rowBegin, rowBegin + kLength,
                               packed.begin() + static_cast<std::ptrdiff_t>(row * kLength)));
        ASSERT_TRUE(std::all_of(rowBegin + kLength, rowBegin + kStride,
                                [](std::byte b) { return b == std::byte{0x5A}; }));  // gaps kept
    }
}

TEST(PixelCompressionTest, BlocksWithoutTheirDigestAreCheckedInFullAndStillDecode) {
    // Blocks that do not match the encoder's digest are parsed before anything is written;
    // well-formed ones decode all the same, damaged ones are refused (below).
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes * 2 + 4321);
    CompressedPixels compressed = compressPixels(raw);
    for (CompressedPixels::Chunk& chunk : compressed.chunks) {
        // The digest matters here for LZ4 blocks, so a chunk stored raw would leave the full check
        // untested.
        ASSERT_FALSE(chunk.stored);
        // Inverting the bits gives a digest that is sure to differ from the right one while the
        // block itself stays intact.
        chunk.digest = ~chunk.digest;
    }
    std::vector<std::byte> decoded(raw.size());
    ASSERT_TRUE(decompressPixels(compressed, decoded));
    EXPECT_TRUE(decoded == raw);
}

// One bad chunk must be found before the good ones are written, so a failed restore leaves the
// target as it was.
TEST(PixelCompressionTest, DamagedStreamsLeaveTheOutputUntouched) {
    const std::vector<std::byte> raw = sampleBytes(kCompressionChunkBytes * 3 + 50000);
    CompressedPixels damaged = compressPixels(raw);
    ASSERT_FALSE(damaged.chunks.back().stored);
    damaged.chunks.back().bytes.pop_back();  // the last chunk: the others would decode
    std::vector<std::byte> out(raw.size(), std::byte{0xAB});
    EXPECT_FALSE(decompressPixels(damaged, out));
    EXPECT_TRUE(
        std::all_of(out.begin(), out.end(), [](std::byte b) { return b == std::byte{0xAB}; }));
}

// Encoder output of several kinds of content, and the lengths it was made from.
std::vector<std::pair<std::vector<char>, std::size_t>> encodedBlocks() {
    std::vector<std::pair<std::vector<char>, std::size_t>> blocks;
    std::vector<std::byte> noisy = sampleBytes(70000);
    std::uint32_t state = 1;
    // Every third byte becomes pseudo-random, which gives content between the regular pattern and
    // pure noise.
    for (std::size_t i = 0; i < noisy.size(); i += 3) {
        state = state * 1664525u + 1013904223u;
        noisy[i] = static_cast<std::byte>(state >> 24);
    }
    // Thirteen bytes is the shortest input in which LZ4 can place a match, 65,553 reaches beyond
    // its 65,535-byte match distance, and 300,000 equal bytes need a match length spread over more
    // than a thousand extension bytes.
    const std::vector<std::vector<std::byte>> inputs = {
        sampleBytes(13), sampleBytes(100), sampleBytes(65536 + 17),
        std::vector<std::byte>(300000, std::byte{7}), noisy};
    for (const std::vector<std::byte>& input : inputs) {
        // LZ4_compressBound gives the largest size a block can take, so the encoder cannot run out
        // of room even on noise.
        std::vector<char> block(
            static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(input.size()))));
        const int size =
            LZ4_compress_default(reinterpret_cast<const char*>(input.data()), block.data(),
                                 static_cast<int>(input.size()), static_cast<int>(block.size()));
        // Cuts the buffer to the bytes written; leftover ones would count as part of the block and
        // fail the check.
        block.resize(static_cast<std::size_t>(size));
        blocks.emplace_back(std::move(block), input.size());
    }
    return blocks;
}

TEST(Lz4BlockCheckTest, AcceptsWhatTheEncoderWritesAtItsExactLength) {
    for (const auto& [block, length] : encodedBlocks()) {
        SCOPED_TRACE(length);
        // An LZ4 block does not record its decoded length, so the caller supplies it, and being
        // off by one either way must be refused.
        EXPECT_TRUE(isCompleteLz4Block(block, length));
        EXPECT_FALSE(isCompleteLz4Block(block, length - 1));
        EXPECT_FALSE(isCompleteLz4Block(block, length + 1));
    }
}

TEST(Lz4BlockCheckTest, EveryBlockItAcceptsDecodes) {
    // Truncations and single-byte changes: whatever the check lets through must decode in
    // full, so that a restore never stops half way through its target.
    for (const auto& [block, length] : encodedBlocks()) {
        SCOPED_TRACE(length);
        std::vector<char> out(length);
        const auto decodes = [&](const std::vector<char>& candidate) {
            // LZ4_decompress_safe returns the number of bytes decoded, or a negative value on
            // error, so equality with the length means a full decode.
            return LZ4_decompress_safe(candidate.data(), out.data(),
                                       static_cast<int>(candidate.size()),
                                       static_cast<int>(length)) == static_cast<int>(length);
        };
        // Cuts 1 to 64 bytes off the end, or up to the entire block if it is shorter, which also
        // tries an empty one.
        for (std::size_t cut = 1; cut <= std::min<std::size_t>(block.size(), 64); ++cut) {
            const std::vector<char> truncated(block.begin(),
                                              block.end() - static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(isCompleteLz4Block(truncated, length)) << cut;
        }
        // Spreads about 500 positions over a long block to bound the run time: 5,000 bytes give a
        // step of 10. Below 1,000 bytes the step is 1 and each position is tried.
        const std::size_t step = std::max<std::size_t>(1, block.size() / 500);
        for (std::size_t at = 0; at < block.size(); at += step) {
            // An LZ4 token holds the literal length in its high half and the match length in its
            // low half, so these values set each half to its least or greatest.
            for (const unsigned char value : {0x00, 0x0F, 0xF0, 0xFF}) {
                std::vector<char> changed = block;
                changed[at] = static_cast<char>(value);
                // A refused block needs no further test. An accepted one may decode to other bytes
                // than the original, for instance when a literal was changed, so only the length
                // is checked.
                if (isCompleteLz4Block(changed, length)) {
                    EXPECT_TRUE(decodes(changed)) << at << " " << int{value};
                }
            }
        }
    }
}

}  // namespace
}  // namespace velvik
