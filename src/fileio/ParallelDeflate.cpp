#include "fileio/ParallelDeflate.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace velvik::fileio {
namespace {

constexpr std::size_t kWindow = 32768;
// Room for the empty stored block a sync flush appends, and the final block's marker.
constexpr std::size_t kFlushSlack = 16;

// One piece of the input, compressed on its own.
struct Chunk {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool last = false;
    std::vector<std::byte> output;
    std::uint32_t crc = 0;
    bool ok = false;
};

// The parts seen as one run of bytes.
class PartCursor {
public:
    explicit PartCursor(ByteParts parts) : parts_(parts) {}

    // Calls visit on each slice of [offset, offset + length), in order.
    template <class Visit>
    void forEachSlice(std::uint64_t offset, std::uint64_t length, Visit&& visit) const {
        std::uint64_t start = 0;
        for (const std::span<const std::byte> part : parts_) {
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

private:
    ByteParts parts_;
};

// Runs deflate with flush until it has consumed its input and, for a flush, emitted
// everything; grows the output as needed.
bool drive(z_stream& stream, int flush, std::vector<std::byte>& output, std::size_t& used) {
    for (;;) {
        if (used == output.size())
            output.resize(output.size() * 2 + 64);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(output.size() - used, 1u << 30));
        const uInt room = stream.avail_out;
        const int status = deflate(&stream, flush);
        used += room - stream.avail_out;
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

void compressChunk(const PartCursor& input, Chunk& chunk) {
    z_stream stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    bool ok = true;
    if (chunk.offset > 0) {
        // Primed with the window before the chunk, so matches reach back across the cut as
        // they would in one stream.
        std::array<Bytef, kWindow> window;
        const std::uint64_t windowLength = std::min<std::uint64_t>(kWindow, chunk.offset);
        std::size_t filled = 0;
        input.forEachSlice(chunk.offset - windowLength, windowLength,
                           [&](std::span<const std::byte> slice) {
                               std::memcpy(window.data() + filled, slice.data(), slice.size());
                               filled += slice.size();
                           });
        ok = deflateSetDictionary(&stream, window.data(), static_cast<uInt>(filled)) == Z_OK;
    }
    chunk.output.resize(deflateBound(&stream, static_cast<uLong>(chunk.length)) + kFlushSlack);
    std::size_t used = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    input.forEachSlice(chunk.offset, chunk.length, [&](std::span<const std::byte> slice) {
        const auto* bytes = reinterpret_cast<const Bytef*>(slice.data());
        crc = crc32_z(crc, bytes, slice.size());
        // A chunk is far below 4 GiB, so one call takes each slice.
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(slice.size());
        ok = ok && drive(stream, Z_NO_FLUSH, chunk.output, used);
    });
    ok = ok && drive(stream, chunk.last ? Z_FINISH : Z_SYNC_FLUSH, chunk.output, used);
    deflateEnd(&stream);
    chunk.output.resize(used);
    chunk.crc = static_cast<std::uint32_t>(crc);
    chunk.ok = ok;
}

std::uint64_t chunkCount(std::uint64_t size, std::size_t chunkBytes) {
    return std::max<std::uint64_t>(1, (size + chunkBytes - 1) / chunkBytes);
}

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

bool deflateParallel(ByteParts parts, const std::function<bool(std::span<const std::byte>)>& sink,
                     DeflateResult& result, std::size_t chunkBytes) {
    const PartCursor input(parts);
    const std::uint64_t size = partsSize(parts);
    const std::uint64_t chunks = chunkCount(size, chunkBytes);
    std::uint64_t next = 0;
    bool failed = false;
    uLong crc = crc32_z(0, nullptr, 0);
    std::uint64_t written = 0;
    using ChunkPtr = std::shared_ptr<Chunk>;
    const std::size_t tokens =
        static_cast<std::size_t>(std::max(2, 2 * tbb::this_task_arena::max_concurrency()));
    try {
        tbb::parallel_pipeline(
            tokens, tbb::make_filter<void, ChunkPtr>(tbb::filter_mode::serial_in_order,
                                                     [&](tbb::flow_control& control) -> ChunkPtr {
                                                         if (failed || next == chunks) {
                                                             control.stop();
                                                             return nullptr;
                                                         }
                                                         auto chunk = std::make_shared<Chunk>();
                                                         chunk->offset = next * chunkBytes;
                                                         chunk->length = std::min<std::uint64_t>(
                                                             chunkBytes, size - chunk->offset);
                                                         chunk->last = ++next == chunks;
                                                         return chunk;
                                                     }) &
                        tbb::make_filter<ChunkPtr, ChunkPtr>(tbb::filter_mode::parallel,
                                                             [&](ChunkPtr chunk) {
                                                                 compressChunk(input, *chunk);
                                                                 return chunk;
                                                             }) &
                        tbb::make_filter<ChunkPtr, void>(
                            tbb::filter_mode::serial_in_order, [&](ChunkPtr chunk) {
                                if (failed)
                                    return;
                                if (!chunk->ok || !sink(chunk->output)) {
                                    failed = true;
                                    return;
                                }
                                crc = crc32_combine(crc, chunk->crc,
                                                    static_cast<z_off_t>(chunk->length));
                                written += chunk->output.size();
                            }));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (failed)
        return false;
    result.crc32 = static_cast<std::uint32_t>(crc);
    result.compressedSize = written;
    return true;
}

}  // namespace velvik::fileio
