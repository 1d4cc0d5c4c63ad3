#include "fileio/ParallelDeflate.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

namespace velvik::fileio {
namespace {

// Room for the empty stored block a sync flush appends, and the final block's marker.
constexpr std::size_t kFlushSlack = 16;

// Compressed bytes of one chunk. Not cleared before deflate writes them: zeroing a buffer of
// the input's size for every chunk would cost more than the checksum.
struct CompressedBytes {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;

    void reserve(std::size_t size) {
        if (size <= capacity)
            return;
        std::unique_ptr<std::byte[]> larger(new std::byte[size]);
        if (used > 0)
            std::memcpy(larger.get(), bytes.get(), used);
        bytes = std::move(larger);
        capacity = size;
    }
    std::span<const std::byte> view() const { return {bytes.get(), used}; }
};

// One chunk in flight.
struct Chunk {
    std::uint64_t index = 0;
    bool last = false;
    CompressedBytes output;
    std::uint64_t length = 0;  // uncompressed
    std::uint32_t checksum = 0;
    bool ok = false;
};

// A thread's compressor, set up once and reset for each of its chunks: zlib's set-up
// allocates and clears a few hundred KiB.
class Compressor {
public:
    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        if (ready_)
            deflateEnd(&stream_);
    }

    // The stream ready for a new chunk; null when zlib cannot set it up.
    z_stream* begin() {
        if (!ready_) {
            ready_ = deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -15, 8,
                                  Z_DEFAULT_STRATEGY) == Z_OK;
            return ready_ ? &stream_ : nullptr;
        }
        return deflateReset(&stream_) == Z_OK ? &stream_ : nullptr;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

using Compressors = tbb::enumerable_thread_specific<Compressor>;

// Runs deflate with flush until it has consumed its input and, for a flush, emitted
// everything; grows the output as needed.
bool drive(z_stream& stream, int flush, CompressedBytes& output) {
    for (;;) {
        if (output.used == output.capacity)
            output.reserve(output.capacity * 2 + 64);
        stream.next_out = reinterpret_cast<Bytef*>(output.bytes.get() + output.used);
        stream.avail_out =
            static_cast<uInt>(std::min<std::size_t>(output.capacity - output.used, 1u << 30));
        const uInt room = stream.avail_out;
        const int status = deflate(&stream, flush);
        output.used += room - stream.avail_out;
        if (status == Z_STREAM_ERROR)
            return false;
        if (flush == Z_FINISH) {
            if (status == Z_STREAM_END)
                return true;
        } else if (stream.avail_in == 0 && (flush == Z_NO_FLUSH || stream.avail_out != 0)) {
            return true;
        }
    }
}

std::uint32_t checksumStart(DeflateChecksum kind) {
    return static_cast<std::uint32_t>(kind == DeflateChecksum::crc32 ? crc32_z(0, nullptr, 0)
                                                                     : adler32_z(0, nullptr, 0));
}

std::uint32_t checksumUpdate(DeflateChecksum kind, std::uint32_t sum,
                             std::span<const std::byte> bytes) {
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    return static_cast<std::uint32_t>(kind == DeflateChecksum::crc32
                                          ? crc32_z(sum, data, bytes.size())
                                          : adler32_z(sum, data, bytes.size()));
}

std::uint32_t checksumCombine(DeflateChecksum kind, std::uint32_t first, std::uint32_t second,
                              std::uint64_t secondLength) {
    const auto length = static_cast<z_off_t>(secondLength);
    return static_cast<std::uint32_t>(kind == DeflateChecksum::crc32
                                          ? crc32_combine(first, second, length)
                                          : adler32_combine(first, second, length));
}

// A new chunk; null when there is no memory for it.
std::shared_ptr<Chunk> makeChunk() {
    try {
        return std::make_shared<Chunk>();
    } catch (...) {
        return nullptr;
    }
}

// The sink's answer, false when it throws (a write that runs out of memory, say).
bool callSink(const std::function<bool(std::span<const std::byte>)>& sink,
              std::span<const std::byte> bytes) {
    try {
        return sink(bytes);
    } catch (...) {
        return false;
    }
}

void compressChunkOrThrow(DeflateSource& source, DeflateChecksum kind, Compressors& compressors,
                          Chunk& chunk) {
    DeflateChunk input;
    if (!source.read(chunk.index, input))
        return;
    // Left as it is on a throw (an allocation of the output); the next chunk resets it.
    z_stream* const started = compressors.local().begin();
    if (started == nullptr)
        return;
    z_stream& stream = *started;
    bool ok = true;
    const std::uint64_t windowLength = partsSize(input.window);
    if (windowLength > kDeflateWindow)
        return;
    if (windowLength > 0) {
        // Primed with the window, so matches reach back across the cut as they would in one
        // stream. zlib takes the dictionary in one piece.
        std::array<Bytef, kDeflateWindow> joined;
        const Bytef* dictionary = reinterpret_cast<const Bytef*>(input.window.front().data());
        if (input.window.size() > 1) {
            std::size_t filled = 0;
            for (const std::span<const std::byte> piece : input.window) {
                std::memcpy(joined.data() + filled, piece.data(), piece.size());
                filled += piece.size();
            }
            dictionary = joined.data();
        }
        ok = deflateSetDictionary(&stream, dictionary, static_cast<uInt>(windowLength)) == Z_OK;
    }
    chunk.length = partsSize(input.data);
    chunk.output.reserve(deflateBound(&stream, static_cast<uLong>(chunk.length)) + kFlushSlack);
    std::uint32_t sum = checksumStart(kind);
    for (const std::span<const std::byte> piece : input.data) {
        sum = checksumUpdate(kind, sum, piece);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        ok = ok && drive(stream, Z_NO_FLUSH, chunk.output);
    }
    ok = ok && drive(stream, chunk.last ? Z_FINISH : Z_SYNC_FLUSH, chunk.output);
    chunk.checksum = sum;
    chunk.ok = ok;
}

// Compresses one chunk; chunk.ok stays false on any failure, an allocation included.
void compressChunk(DeflateSource& source, DeflateChecksum kind, Compressors& compressors,
                   Chunk& chunk) {
    try {
        compressChunkOrThrow(source, kind, compressors, chunk);
    } catch (...) {
        chunk.ok = false;
    }
}

std::uint64_t chunkCount(std::uint64_t size, std::size_t chunkBytes) {
    return std::max<std::uint64_t>(1, (size + chunkBytes - 1) / chunkBytes);
}

// Calls visit on each slice of parts within [offset, offset + length), in order.
template <class Visit>
void forEachSlice(ByteParts parts, std::uint64_t offset, std::uint64_t length, Visit&& visit) {
    std::uint64_t start = 0;
    for (const std::span<const std::byte> part : parts) {
        const std::uint64_t end = start + part.size();
        if (length == 0)
            return;
        if (offset < end) {
            const std::uint64_t from = offset - start;
            const std::uint64_t count = std::min<std::uint64_t>(length, part.size() - from);
            visit(part.subspan(from, count));
            offset += count;
            length -= count;
        }
        start = end;
    }
}

// Parts already in memory, cut into chunks of a fixed size, each without a window.
class PartsSource final : public DeflateSource {
public:
    PartsSource(ByteParts parts, std::size_t chunkBytes)
        : parts_(parts), size_(partsSize(parts)), chunkBytes_(chunkBytes) {}

    std::uint64_t chunkCount() const override {
        return velvik::fileio::chunkCount(size_, chunkBytes_);
    }

    bool read(std::uint64_t index, DeflateChunk& chunk) override {
        try {
            const std::uint64_t offset = index * chunkBytes_;
            forEachSlice(parts_, offset, std::min<std::uint64_t>(chunkBytes_, size_ - offset),
                         [&](std::span<const std::byte> slice) { chunk.data.push_back(slice); });
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    ByteParts parts_;
    std::uint64_t size_;
    std::size_t chunkBytes_;
};

}  // namespace

std::uint64_t partsSize(ByteParts parts) {
    std::uint64_t size = 0;
    for (const std::span<const std::byte> part : parts)
        size += part.size();
    return size;
}

std::uint64_t deflateParallelBound(std::uint64_t size, std::size_t chunkBytes) {
    // zlib's compressBound per chunk, plus the flush markers.
    const std::uint64_t chunks = chunkCount(size, chunkBytes);
    return size + (size >> 12) + (size >> 14) + (size >> 25) + chunks * (13 + kFlushSlack);
}

bool deflateParallel(DeflateSource& source,
                     const std::function<bool(std::span<const std::byte>)>& sink,
                     DeflateChecksum checksum, DeflateResult& result) {
    const std::uint64_t chunks = source.chunkCount();
    std::uint64_t next = 0;
    // Read by the input stage while the output stage sets it, on other threads.
    std::atomic<bool> failed{false};
    std::uint32_t sum = checksumStart(checksum);
    std::uint64_t written = 0;
    using ChunkPtr = std::shared_ptr<Chunk>;
    const std::size_t tokens =
        static_cast<std::size_t>(std::max(2, 2 * tbb::this_task_arena::max_concurrency()));
    const auto takeChunk = [&](tbb::flow_control& control) -> ChunkPtr {
        if (failed.load() || next == chunks) {
            control.stop();
            return nullptr;
        }
        ChunkPtr chunk = makeChunk();
        if (!chunk) {
            failed.store(true);
            control.stop();
            return nullptr;
        }
        chunk->index = next;
        chunk->last = ++next == chunks;
        return chunk;
    };
    Compressors compressors;
    const auto compress = [&](ChunkPtr chunk) {
        if (chunk && !failed.load())
            compressChunk(source, checksum, compressors, *chunk);
        return chunk;
    };
    const auto deliver = [&](ChunkPtr chunk) {
        if (failed.load())
            return;
        if (!chunk || !chunk->ok || !callSink(sink, chunk->output.view())) {
            failed.store(true);
            return;
        }
        sum = checksumCombine(checksum, sum, chunk->checksum, chunk->length);
        written += chunk->output.used;
    };
    try {
        tbb::parallel_pipeline(
            tokens,
            tbb::make_filter<void, ChunkPtr>(tbb::filter_mode::serial_in_order, takeChunk) &
                tbb::make_filter<ChunkPtr, ChunkPtr>(tbb::filter_mode::parallel, compress) &
                tbb::make_filter<ChunkPtr, void>(tbb::filter_mode::serial_in_order, deliver));
    } catch (...) {
        // The pool's own failures; the stages catch theirs, since an exception through the
        // pipeline would leak the chunks in flight.
        return false;
    }
    if (failed.load())
        return false;
    result = {};
    (checksum == DeflateChecksum::crc32 ? result.crc32 : result.adler32) = sum;
    result.compressedSize = written;
    return true;
}

bool deflateParallel(ByteParts parts, const std::function<bool(std::span<const std::byte>)>& sink,
                     DeflateResult& result, std::size_t chunkBytes) {
    PartsSource source(parts, chunkBytes);
    return deflateParallel(source, sink, DeflateChecksum::crc32, result);
}

}  // namespace velvik::fileio
