#include "engine/PixelCompression.h"

#include <lz4.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace velvik {
namespace {

static_assert(kCompressionChunkBytes <= LZ4_MAX_INPUT_SIZE);

std::size_t chunkLength(std::size_t rawSize, std::size_t index) {
    const std::size_t begin = index * kCompressionChunkBytes;
    return std::min(kCompressionChunkBytes, rawSize - begin);
}

}  // namespace

std::size_t CompressedPixels::compressedSize() const {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks)
        total += chunk.bytes.size();
    return total;
}

CompressedPixels compressPixels(std::span<const std::byte> raw) {
    CompressedPixels result;
    result.rawSize = raw.size();
    const std::size_t chunkCount =
        (raw.size() + kCompressionChunkBytes - 1) / kCompressionChunkBytes;
    result.chunks.resize(chunkCount);

    // One worst-case encode buffer per thread; each chunk keeps only its exact output.
    tbb::enumerable_thread_specific<std::vector<char>> scratch(
        [] { return std::vector<char>(LZ4_compressBound(kCompressionChunkBytes)); });
    tbb::parallel_for(std::size_t{0}, chunkCount, [&](std::size_t index) {
        const char* source =
            reinterpret_cast<const char*>(raw.data()) + index * kCompressionChunkBytes;
        const int length = static_cast<int>(chunkLength(raw.size(), index));
        std::vector<char>& buffer = scratch.local();
        const int encoded =
            LZ4_compress_default(source, buffer.data(), length, static_cast<int>(buffer.size()));
        CompressedPixels::Chunk& chunk = result.chunks[index];
        // A chunk that does not shrink (noise, or tiny images where the block overhead
        // dominates) is kept raw, so compression never makes a snapshot cost more.
        if (encoded > 0 && encoded < length) {
            chunk.bytes.assign(buffer.data(), buffer.data() + encoded);
        } else {
            chunk.bytes.assign(source, source + length);
            chunk.stored = true;
        }
    });
    return result;
}

bool decompressPixels(const CompressedPixels& compressed, std::span<std::byte> out) {
    if (out.size() != compressed.rawSize)
        return false;
    const std::size_t chunkCount =
        (compressed.rawSize + kCompressionChunkBytes - 1) / kCompressionChunkBytes;
    if (compressed.chunks.size() != chunkCount)
        return false;

    std::atomic<bool> ok{true};
    tbb::parallel_for(std::size_t{0}, chunkCount, [&](std::size_t index) {
        const CompressedPixels::Chunk& chunk = compressed.chunks[index];
        char* destination = reinterpret_cast<char*>(out.data()) + index * kCompressionChunkBytes;
        const std::size_t length = chunkLength(compressed.rawSize, index);
        if (chunk.stored) {
            if (chunk.bytes.size() != length) {
                ok.store(false, std::memory_order_relaxed);
                return;
            }
            std::memcpy(destination, chunk.bytes.data(), length);
            return;
        }
        if (chunk.bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
            ok.store(false, std::memory_order_relaxed);
            return;
        }
        const int decoded =
            LZ4_decompress_safe(chunk.bytes.data(), destination,
                                static_cast<int>(chunk.bytes.size()), static_cast<int>(length));
        if (decoded < 0 || static_cast<std::size_t>(decoded) != length) {
            ok.store(false, std::memory_order_relaxed);
        }
    });
    return ok.load();
}

}  // namespace velvik
