#include "engine/PixelCompression.h"

#include <lz4.h>
#include <sys/mman.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/Lz4BlockCheck.h"
#include "gpu/HugePages.h"

namespace velvik {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Chunks cut from a ChunkMemory start on cache lines of their own, so that threads writing
// neighbouring chunks do not share one.
constexpr std::size_t kChunkAlignment = 64;

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

std::shared_ptr<ChunkMemory> ChunkMemory::reserve(std::size_t bytes) noexcept {
    const std::size_t size = roundUp(std::max<std::size_t>(bytes, 1), kHugePage);
    // Address space only: the pages come as the chunks are written.
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
    // Past the first huge page only: chunks that shrink to a few pages (a layer mostly clear)
    // keep small ones, where a huge page would hold two megabytes for them.
    if (size > kHugePage)
        gpu::adviseHugePages(static_cast<char*>(data) + kHugePage, size - kHugePage);
    try {
        return std::shared_ptr<ChunkMemory>(new ChunkMemory(static_cast<char*>(data), size));
    } catch (...) {
        munmap(data, size);
        return nullptr;
    }
}

ChunkMemory::~ChunkMemory() {
    munmap(data_, size_.load(std::memory_order_relaxed));
}

char* ChunkMemory::take(std::size_t bytes) noexcept {
    const std::size_t needed = roundUp(bytes, kChunkAlignment);
    const std::size_t size = size_.load(std::memory_order_relaxed);
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (needed > size - used)
            return nullptr;
    } while (!used_.compare_exchange_weak(used, used + needed, std::memory_order_relaxed));
    return data_ + used;
}

bool ChunkMemory::holds(const void* data) const noexcept {
    const auto* byte = static_cast<const char*>(data);
    return std::less_equal<>()(data_, byte) &&
           std::less<>()(byte, data_ + size_.load(std::memory_order_relaxed));
}

void ChunkMemory::trim() noexcept {
    const std::size_t size = size_.load(std::memory_order_relaxed);
    // The rest of the last huge page goes too: the system splits it and takes the pages back.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
    const std::size_t kept = std::min(size, roundUp(std::max<std::size_t>(used_.load(), 1), page));
    if (kept < size && munmap(data_ + kept, size - kept) == 0)
        size_.store(kept, std::memory_order_relaxed);
}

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

// A 64-bit digest of an LZ4 block and the length it decodes to: four independent
// multiply-rotate lanes over 8-byte words, so that it runs at several times LZ4's decoding
// speed. It only has to notice accidental damage.
std::uint64_t digestOf(const char* data, std::size_t length, std::size_t decodedLength) {
    constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
    constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
    const auto mix = [](std::uint64_t lane, std::uint64_t word) {
        lane += word * kPrime2;
        lane = (lane << 31) | (lane >> 33);
        return lane * kPrime1;
    };
    const auto load = [](const char* at) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::size_t offset = 0;
    for (; offset + 32 <= length; offset += 32) {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = mix(lanes[lane], load(data + offset + 8 * lane));
    }
    std::uint64_t digest = mix(length, decodedLength);
    for (int lane = 0; lane < 4; ++lane)
        digest = mix(digest ^ lanes[lane], static_cast<std::uint64_t>(lane + 1));
    for (; offset < length; ++offset)
        digest = mix(digest, static_cast<std::uint8_t>(data[offset]));
    digest ^= digest >> 29;
    digest *= kPrime2;
    return digest ^ (digest >> 32);
}

// One buffer per thread, for a chunk gathered from (or decoded for) rows that are not
// contiguous.
using ThreadScratch = tbb::enumerable_thread_specific<std::vector<char>>;

// Compresses a chunk into the calling thread's own worst-case buffer and LZ4 state, made once
// per thread and reused by every compression after: made per compression, each thread faulted
// in and zeroed a fresh megabyte for it. The block's length, or 0 when it could not be encoded.
struct EncodedChunk {
    const char* data;
    int size;
};
EncodedChunk encodeChunk(const char* source, std::size_t length) {
    constexpr int kBound = LZ4_COMPRESSBOUND(kCompressionChunkBytes);
    thread_local const std::unique_ptr<char[]> output(new char[kBound]);
    thread_local const std::unique_ptr<LZ4_stream_t> state(new LZ4_stream_t);
    const int size = LZ4_compress_fast_extState(state.get(), source, output.get(),
                                                static_cast<int>(length), kBound, 1);
    return {output.get(), size};
}

}  // namespace

std::size_t CompressedPixels::compressedSize() const {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks)
        total += chunk.bytes.size();
    return total;
}

CompressedPixels compressPixels(ConstByteRows rows, const std::function<bool()>& abandoned) {
    CompressedPixels result;
    compressMissingChunks(rows, result, abandoned);
    return result;
}

bool holdsEveryChunk(const CompressedPixels& compressed) {
    return std::none_of(compressed.chunks.begin(), compressed.chunks.end(),
                        [](const CompressedPixels::Chunk& chunk) { return chunk.bytes.empty(); });
}

namespace {

// The raw bytes of chunk index of rows: where they lie when the rows are contiguous, else
// gathered into the thread's buffer.
const char* chunkSource(const ConstByteRows& rows, std::size_t index, std::size_t length,
                        ThreadScratch& gathered) {
    const std::size_t begin = index * kCompressionChunkBytes;
    if (isContiguous(rows))
        return reinterpret_cast<const char*>(rows.data) + begin;
    std::vector<char>& buffer = gathered.local();
    buffer.resize(kCompressionChunkBytes);
    forEachPiece(rows, begin, length,
                 [&](const std::byte* from, std::size_t offset, std::size_t count) {
                     std::memcpy(buffer.data() + offset, from, count);
                 });
    return buffer.data();
}

// Chunks compressed to judge whether compressing pays; spread evenly over the bytes.
constexpr std::size_t kSampledChunks = 8;
// From this many chunks on, they are cut from one ChunkMemory.
constexpr std::size_t kChunksInMemory = 8;

}  // namespace

namespace {

// Sizes an empty result for rows: one chunk each kCompressionChunkBytes, none compressed yet.
void sizeFor(const ConstByteRows& rows, CompressedPixels& result) {
    if (!result.chunks.empty())
        return;
    result.rawSize = rows.packedSize();
    result.chunks.resize(chunkCount(result.rawSize));
    // Every chunk is at most its raw length, so the raw size always holds them all.
    if (result.chunks.size() >= kChunksInMemory)
        result.memory = ChunkMemory::reserve(result.rawSize);
}

// Compresses chunk index of rows into result; the bytes the chunk holds then.
std::size_t compressChunk(const ConstByteRows& rows, std::size_t index, CompressedPixels& result,
                          ThreadScratch& gathered) {
    const std::size_t length = chunkLength(result.rawSize, index);
    const char* source = chunkSource(rows, index, length, gathered);
    const EncodedChunk encoded = encodeChunk(source, length);
    CompressedPixels::Chunk& chunk = result.chunks[index];
    chunk.bytes = std::vector<char, ChunkAllocator<char>>(ChunkAllocator<char>(result.memory));
    // A chunk that does not shrink (noise, or tiny images where the block overhead
    // dominates) is kept raw, so compression never makes a snapshot cost more.
    if (encoded.size > 0 && static_cast<std::size_t>(encoded.size) < length) {
        chunk.bytes.assign(encoded.data, encoded.data + encoded.size);
        chunk.digest = digestOf(encoded.data, static_cast<std::size_t>(encoded.size), length);
    } else {
        chunk.bytes.assign(source, source + length);
        chunk.stored = true;
    }
    return chunk.bytes.size();
}

}  // namespace

bool compressionPays(ConstByteRows rows, CompressedPixels* sampled) {
    const std::size_t rawSize = rows.packedSize();
    const std::size_t count = chunkCount(rawSize);
    if (count <= kSampledChunks)
        return true;
    CompressedPixels dropped;
    CompressedPixels& result = sampled != nullptr ? *sampled : dropped;
    sizeFor(rows, result);
    ThreadScratch gathered;
    std::atomic<std::size_t> judged{0};
    std::atomic<std::size_t> kept{0};
    tbb::parallel_for(std::size_t{0}, kSampledChunks, [&](std::size_t sample) {
        const std::size_t index = (2 * sample + 1) * count / (2 * kSampledChunks);
        judged += chunkLength(rawSize, index);
        kept += compressChunk(rows, index, result, gathered);
    });
    // At least an eighth saved.
    return kept.load() * 8 <= judged.load() * 7;
}

void compressMissingChunks(ConstByteRows rows, CompressedPixels& result,
                           const std::function<bool()>& abandoned) {
    sizeFor(rows, result);
    ThreadScratch gathered;
    tbb::parallel_for(std::size_t{0}, result.chunks.size(), [&](std::size_t index) {
        if (!result.chunks[index].bytes.empty() || (abandoned && abandoned()))
            return;
        compressChunk(rows, index, result, gathered);
    });
    if (result.memory && holdsEveryChunk(result))
        result.memory->trim();
}

CompressedPixels compressPixels(std::span<const std::byte> raw) {
    return compressPixels(ConstByteRows{raw.data(), raw.size(), raw.size(), 1});
}

bool decompressPixels(const CompressedPixels& compressed, MutableByteRows rows) {
    const std::size_t count = chunkCount(compressed.rawSize);
    if (rows.packedSize() != compressed.rawSize || compressed.chunks.size() != count)
        return false;

    // Checked first, so that damaged data never leaves a half-restored target: blocks that still
    // match the encoder's digest are whole, any other is parsed in full.
    std::atomic<bool> wellFormed{true};
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t index) {
        const CompressedPixels::Chunk& chunk = compressed.chunks[index];
        const std::size_t length = chunkLength(compressed.rawSize, index);
        const bool ok =
            chunk.stored
                ? chunk.bytes.size() == length
                : chunk.bytes.size() <= LZ4_MAX_INPUT_SIZE &&
                      (digestOf(chunk.bytes.data(), chunk.bytes.size(), length) == chunk.digest ||
                       isCompleteLz4Block(chunk.bytes, length));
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
