#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velvik::fileio {

// The zlib level of document entries. Level 1 keeps a big save close to disk speed; layer
// data (smooth images, large transparent areas) gains little from slower levels.
inline constexpr int kDeflateLevel = 1;

// One input of a deflated entry: its bytes are the concatenation of all parts in order.
using ByteParts = std::span<const std::span<const std::byte>>;

// Total bytes of parts.
std::uint64_t partsSize(ByteParts parts);

// The CRC-32 and compressed size of one deflated stream.
struct DeflateResult {
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
};

// Compresses parts into one raw deflate stream (no zlib or gzip wrapper) at kDeflateLevel,
// using every core: the input is cut into chunks of chunkBytes that are compressed
// independently and in parallel, each primed with the 32 KiB of input before it, each but
// the last ended with a sync flush (so it stops on a byte boundary without ending the
// stream) and the last with the final block. The chunks, joined in order, form a single
// valid stream, as parallel gzip tools make them.
//
// sink receives the compressed bytes in order, on one thread at a time (not necessarily the
// caller's); when it returns false the compression stops and false is returned. While the
// sink runs, at most a few chunks per core are held in memory. The CRC-32 of the
// uncompressed bytes is computed on the way.
bool deflateParallel(ByteParts parts, const std::function<bool(std::span<const std::byte>)>& sink,
                     DeflateResult& result, std::size_t chunkBytes = std::size_t{1} << 20);

// An upper bound of the compressed size deflateParallel gives for size input bytes.
std::uint64_t deflateParallelBound(std::uint64_t size,
                                   std::size_t chunkBytes = std::size_t{1} << 20);

}  // namespace velvik::fileio
