#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velvik::fileio {

// The zlib level of document entries and PNG image data. Level 1 keeps a big save close to
// disk speed; layer data (smooth images, large transparent areas) gains little from slower
// levels.
inline constexpr int kDeflateLevel = 1;
// How far back a deflate match can reach: the input a chunk's compressor is primed with.
inline constexpr std::size_t kDeflateWindow = 32768;
// The chunks document entries are cut into, each compressed on its own.
inline constexpr std::size_t kDeflateChunkBytes = std::size_t{1} << 20;

// One input of a deflated entry: its bytes are the concatenation of all parts in order.
using ByteParts = std::span<const std::span<const std::byte>>;

// Total bytes of parts.
std::uint64_t partsSize(ByteParts parts);

// The checksum of the uncompressed bytes a deflate computes on the way: CRC-32 for ZIP
// entries, Adler-32 for zlib streams (PNG image data).
enum class DeflateChecksum { crc32, adler32 };

// The checksum asked for (the other stays 0) and the compressed size of one deflated stream.
struct DeflateResult {
    std::uint32_t crc32 = 0;
    std::uint32_t adler32 = 0;
    std::uint64_t compressedSize = 0;
};

// One chunk of a parallel deflate's input, as its source hands it out: views of bytes, each
// list in order.
struct DeflateChunk {
    // The input just before the chunk: its last kDeflateWindow bytes (all of it when there is
    // less; nothing for the first chunk).
    std::vector<std::span<const std::byte>> window;
    // The chunk's own bytes.
    std::vector<std::span<const std::byte>> data;
};

// The input of deflateParallel, handed out chunk by chunk to the compressing threads, so that
// a source can make its bytes as they are compressed instead of holding them all.
class DeflateSource {
public:
    virtual ~DeflateSource() = default;
    // The number of chunks, at least one. A chunk holds less than 4 GiB.
    virtual std::uint64_t chunkCount() const = 0;
    // Fills chunk (given empty) with the views of chunk index; false when its bytes cannot be
    // had, which fails the deflate. Called on several threads at once, each time for another
    // chunk; the views must stay valid until the same thread calls again (a source may make
    // the bytes in scratch memory of its own per thread). Must not throw, nor run tasks of
    // the thread pool (a thread that took another chunk meanwhile would overwrite both).
    virtual bool read(std::uint64_t index, DeflateChunk& chunk) = 0;
};

// Compresses the source into one raw deflate stream (no zlib or gzip wrapper) at
// kDeflateLevel, using every core: its chunks are compressed independently and in parallel,
// each primed with the window its source gives, each but the last ended with a sync flush (so it
// stops on a byte boundary without ending the stream) and the last with the final block. The
// chunks, joined in order, form a single valid stream, as parallel gzip tools make them.
//
// sink receives each chunk's compressed bytes in order, on one thread at a time (not
// necessarily the caller's); when it returns false (or throws) the compression stops and
// false is returned. Never throws: any failure on the way gives false. At most a few chunks
// per core are held in memory at a time. The checksum asked for is computed on the way.
bool deflateParallel(DeflateSource& source,
                     const std::function<bool(std::span<const std::byte>)>& sink,
                     DeflateChecksum checksum, DeflateResult& result);

// deflateParallel over parts cut into chunks of chunkBytes, with their CRC-32. No chunk is
// primed: none refers to the bytes before it, so a reader can inflate every chunk on its own
// (inflateParallel then inflates each straight to bytes, on every core, with nothing to fill
// in). At kDeflateLevel the window gains nothing measurable on picture data.
bool deflateParallel(ByteParts parts, const std::function<bool(std::span<const std::byte>)>& sink,
                     DeflateResult& result, std::size_t chunkBytes = kDeflateChunkBytes);

// An upper bound of the compressed size deflateParallel gives for size input bytes in chunks
// of chunkBytes.
std::uint64_t deflateParallelBound(std::uint64_t size, std::size_t chunkBytes = kDeflateChunkBytes);

}  // namespace velvik::fileio
