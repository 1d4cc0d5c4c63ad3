#pragma once

#include <cstddef>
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
    };

    std::size_t rawSize = 0;
    std::vector<Chunk> chunks;

    // Bytes held by the chunks.
    std::size_t compressedSize() const;
};

inline constexpr std::size_t kCompressionChunkBytes = std::size_t{1} << 20;

// Compresses raw in parallel (on the task arena of the calling thread). Never fails, and the
// result never holds more than raw.size() bytes: a chunk the encoder cannot shrink is kept raw.
CompressedPixels compressPixels(std::span<const std::byte> raw);

// Decodes every chunk in parallel into out, which must hold exactly compressed.rawSize bytes.
// False (out's contents then unspecified) when the size differs or a chunk does not decode to
// its full length.
bool decompressPixels(const CompressedPixels& compressed, std::span<std::byte> out);

}  // namespace velvik
