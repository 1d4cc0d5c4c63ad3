#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velvik {

// Pixel bytes compressed with the LZ4 block format in independent chunks, so that both
// directions spread over several cores. Chunk i holds the raw bytes
// [i x kCompressionChunkBytes, min(rawSize, (i + 1) x kCompressionChunkBytes)).
struct CompressedPixels {
    struct Chunk {
        std::vector<char> bytes;  // LZ4 block, or the raw bytes when stored
        bool stored = false;  // the chunk did not shrink (or could not be encoded); bytes are raw
        // A digest of an LZ4 block's bytes as the encoder wrote them: bytes that still match it
        // are a complete block, so decoding can skip checking the block's structure, which
        // costs about as much as decoding it. Any other bytes are checked in full.
        std::uint64_t digest = 0;
    };

    std::size_t rawSize = 0;
    std::vector<Chunk> chunks;

    // Bytes held by the chunks.
    std::size_t compressedSize() const;
};

inline constexpr std::size_t kCompressionChunkBytes = std::size_t{1} << 20;

// count rows of length bytes each, row r starting at data + r x stride (stride >= length), as
// a texture region's rows lie in the texture. Their raw bytes are the rows one after another,
// so that a region is compressed and restored in place, without a packed copy.
template <class Byte>
struct ByteRows {
    Byte* data = nullptr;
    std::size_t length = 0;
    std::size_t stride = 0;
    std::size_t count = 0;

    std::size_t packedSize() const { return length * count; }
};
using ConstByteRows = ByteRows<const std::byte>;
using MutableByteRows = ByteRows<std::byte>;

// Compresses rows in parallel (on the task arena of the calling thread), reading them where
// they lie. The result never holds more than their packed size: a chunk the encoder cannot
// shrink is kept raw. Throws std::bad_alloc when the chunks cannot be allocated.
//
// When given, abandoned is asked before each chunk: once it answers true the chunks not yet
// begun are skipped, so that work nobody waits for any more ends early. The result is then
// incomplete and must be dropped.
CompressedPixels compressPixels(ConstByteRows rows,
                                const std::function<bool()>& abandoned = nullptr);
CompressedPixels compressPixels(std::span<const std::byte> raw);
// compressPixels that can be taken up again: compresses into result the chunks it does not
// hold yet (every chunk of an empty result, which it sizes for rows first), so that work
// stopped by abandoned continues later from where it stopped, with the same rows. A chunk
// not yet compressed has no bytes. Throws std::bad_alloc as compressPixels does.
void compressMissingChunks(ConstByteRows rows, CompressedPixels& result,
                           const std::function<bool()>& abandoned);
// Whether compressing rows would save at least an eighth of their bytes, judged from a few of
// their chunks spread evenly over them (always true for a few chunks' worth). Pixels that
// barely shrink (photographs of 16 bits a channel, noise) are better kept as they are than
// copied into chunks of the same size at the cost of the cores and memory an edit wants.
bool compressionPays(ConstByteRows rows);
// Whether every chunk of compressed has been compressed.
bool holdsEveryChunk(const CompressedPixels& compressed);

// Decodes every chunk in parallel into rows, whose packed size must be exactly
// compressed.rawSize. Every chunk is checked before any byte is written: false, with rows
// untouched, when the size differs or a chunk does not decode to its full length.
bool decompressPixels(const CompressedPixels& compressed, MutableByteRows rows);
bool decompressPixels(const CompressedPixels& compressed, std::span<std::byte> out);

}  // namespace velvik
