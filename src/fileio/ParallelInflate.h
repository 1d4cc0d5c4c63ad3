#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velvik::fileio {

// Where inflated bytes go: the concatenation of all parts in order (a layer data entry's
// header, then the texture's rows, say).
using WritableByteParts = std::span<const std::span<std::byte>>;

enum class ParallelInflateOutcome {
    done,        // out holds exactly the stream's data, and its CRC-32 matched
    damaged,     // no valid stream, or its data differs from out's size or the CRC-32
    unsuitable,  // no flush points to cut the stream at: inflate it in one go instead
};

// Inflates one raw deflate stream into out on every core, when the stream has flush points
// (empty stored blocks, as deflateParallel ends its chunks with): the stream is cut wherever
// its bytes look like the end of one, and the pieces are inflated in parallel without the
// output before them. That pattern may also occur by chance (or by design) inside a block, so
// it only says where a piece may begin: each piece's decoding runs on, block by block, until
// it has itself decoded an empty stored block past the next cut (or the final block), and a
// piece counts only if it begins exactly where its predecessor's decoding ended (the first
// where the stream begins). The pieces on that chain thus begin on the block boundaries one
// sequential decoding passes, and the result is the bytes it would give: never other bytes,
// whatever their CRC-32. They are filled in from their predecessor's last 32 KiB and written
// straight into out; pieces that refer to nothing before them (every piece of a stream
// deflateParallel writes from byte parts) are inflated straight to bytes and need no filling
// in. The stream is as untrusted as it is there: a stream that is not valid deflate data, whose
// data does not fill out exactly, or whose CRC-32 is not crc32, is damaged (out then holds
// unspecified bytes, as it may after unsuitable).
//
// Memory: a few pieces (of a few MiB at most) per core, whatever the stream's size. Work:
// pieces begun at chance patterns are wasted; a stream that wastes more than its own size
// that way (a hostile one) is unsuitable, so a load never does much more than inflate twice.
ParallelInflateOutcome inflateParallel(std::span<const std::byte> compressed, WritableByteParts out,
                                       std::uint32_t crc32);

// The same, keeping the pieces' buffers from one stream to the next: several large streams
// in a row then touch fresh memory only once. One stream at a time.
class ParallelInflater {
public:
    ParallelInflater();
    ~ParallelInflater();
    ParallelInflater(const ParallelInflater&) = delete;
    ParallelInflater& operator=(const ParallelInflater&) = delete;

    ParallelInflateOutcome inflate(std::span<const std::byte> compressed, WritableByteParts out,
                                   std::uint32_t crc32);

    // How the last inflate went, for tests: the pieces it took into the result, and how many
    // of them referred to nothing before them (the fast way, inflated straight to bytes).
    struct PieceCounts {
        std::size_t taken = 0;
        std::size_t alone = 0;
    };
    PieceCounts lastPieceCounts() const { return lastCounts_; }

private:
    struct Pieces;
    std::unique_ptr<Pieces> pieces_;
    PieceCounts lastCounts_;
};

}  // namespace velvik::fileio
