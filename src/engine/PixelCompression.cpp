#include "engine/PixelCompression.h"

#include <lz4.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/Lz4BlockCheck.h"

namespace velvik {
namespace {

static_assert(kCompressionChunkBytes <= LZ4_MAX_INPUT_SIZE);

std::size_t chunkCount(std::size_t rawSize) {
    return (rawSize + kCompressionChunkBytes - 1) / kCompressionChunkBytes;
}

std::size_t chunkLength(std::size_t rawSize, std::size_t index) {
    const std::size_t begin = index * kCompressionChunkBytes;
    return std::min(kCompressionChunkBytes, rawSize - begin);
}

template <class Byte>
bool isContiguous(const ByteRows<Byte>& rows) {
    return rows.count <= 1 || rows.stride == rows.length;
}

// Calls copy(rowPointer, offsetInSpan, length) for each piece of the packed byte span
// [begin, begin + length) as it lies in rows.
template <class Byte, class Copy>
void forEachPiece(const ByteRows<Byte>& rows, std::size_t begin, std::size_t length,
                  const Copy& copy) {
    std::size_t row = begin / rows.length;
    std::size_t column = begin % rows.length;
    std::size_t done = 0;
    while (done < length) {
        const std::size_t piece = std::min(rows.length - column, length - done);
        copy(rows.data + row * rows.stride + column, done, piece);
        done += piece;
        ++row;
        column = 0;
    }
}

// One worst-case buffer per thread, for the encoder's output or a chunk gathered from (or
// decoded for) rows that are not contiguous.
using ThreadScratch = tbb::enumerable_thread_specific<std::vector<char>>;

}  // namespace

std::size_t CompressedPixels::compressedSize() const {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks)
        total += chunk.bytes.size();
    return total;
}

CompressedPixels compressPixels(ConstByteRows rows, const std::function<bool()>& abandoned) {
    CompressedPixels result;
    result.rawSize = rows.packedSize();
    result.chunks.resize(chunkCount(result.rawSize));
    const bool contiguous = isContiguous(rows);

    ThreadScratch encoded(
        [] { return std::vector<char>(LZ4_compressBound(kCompressionChunkBytes)); });
    ThreadScratch gathered;
    tbb::parallel_for(std::size_t{0}, result.chunks.size(), [&](std::size_t index) {
        if (abandoned && abandoned())
            return;
        const std::size_t begin = index * kCompressionChunkBytes;
        const std::size_t length = chunkLength(result.rawSize, index);
        const char* source = nullptr;
        if (contiguous) {
            source = reinterpret_cast<const char*>(rows.data) + begin;
        } else {
            std::vector<char>& buffer = gathered.local();
            buffer.resize(kCompressionChunkBytes);
            forEachPiece(rows, begin, length,
                         [&](const std::byte* from, std::size_t offset, std::size_t count) {
                             std::memcpy(buffer.data() + offset, from, count);
                         });
            source = buffer.data();
        }
        std::vector<char>& buffer = encoded.local();
        const int size = LZ4_compress_default(source, buffer.data(), static_cast<int>(length),
                                              static_cast<int>(buffer.size()));
        CompressedPixels::Chunk& chunk = result.chunks[index];
        // A chunk that does not shrink (noise, or tiny images where the block overhead
        // dominates) is kept raw, so compression never makes a snapshot cost more.
        if (size > 0 && static_cast<std::size_t>(size) < length) {
            chunk.bytes.assign(buffer.data(), buffer.data() + size);
        } else {
            chunk.bytes.assign(source, source + length);
            chunk.stored = true;
        }
    });
    return result;
}

CompressedPixels compressPixels(std::span<const std::byte> raw) {
    return compressPixels(ConstByteRows{raw.data(), raw.size(), raw.size(), 1});
}

bool decompressPixels(const CompressedPixels& compressed, MutableByteRows rows) {
    const std::size_t count = chunkCount(compressed.rawSize);
    if (rows.packedSize() != compressed.rawSize || compressed.chunks.size() != count)
        return false;

    // Checked first, so that damaged data never leaves a half-restored target.
    std::atomic<bool> wellFormed{true};
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t index) {
        const CompressedPixels::Chunk& chunk = compressed.chunks[index];
        const std::size_t length = chunkLength(compressed.rawSize, index);
        const bool ok = chunk.stored ? chunk.bytes.size() == length
                                     : chunk.bytes.size() <= LZ4_MAX_INPUT_SIZE &&
                                           isCompleteLz4Block(chunk.bytes, length);
        if (!ok)
            wellFormed.store(false, std::memory_order_relaxed);
    });
    if (!wellFormed.load())
        return false;

    const bool contiguous = isContiguous(rows);
    ThreadScratch decodedScratch;
    std::atomic<bool> decoded{true};
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t index) {
        const CompressedPixels::Chunk& chunk = compressed.chunks[index];
        const std::size_t begin = index * kCompressionChunkBytes;
        const std::size_t length = chunkLength(compressed.rawSize, index);
        const char* source = chunk.bytes.data();
        if (!chunk.stored) {
            char* destination = nullptr;
            if (contiguous) {
                destination = reinterpret_cast<char*>(rows.data) + begin;
            } else {
                std::vector<char>& buffer = decodedScratch.local();
                buffer.resize(kCompressionChunkBytes);
                destination = buffer.data();
            }
            const int size =
                LZ4_decompress_safe(source, destination, static_cast<int>(chunk.bytes.size()),
                                    static_cast<int>(length));
            if (size < 0 || static_cast<std::size_t>(size) != length) {
                decoded.store(false, std::memory_order_relaxed);
                return;
            }
            if (contiguous)
                return;
            source = destination;
        }
        forEachPiece(rows, begin, length, [&](std::byte* to, std::size_t offset, std::size_t n) {
            std::memcpy(to, source + offset, n);
        });
    });
    return decoded.load();
}

bool decompressPixels(const CompressedPixels& compressed, std::span<std::byte> out) {
    return decompressPixels(compressed, MutableByteRows{out.data(), out.size(), out.size(), 1});
}

}  // namespace velvik
