#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velvik::fileio {

// Decodes a run of deflate blocks that begins on a byte-aligned block boundary somewhere inside
// a stream, without knowing the 32 KiB of output before it. Bytes the run copies from that
// unknown window come out as references to it (kWindowReference + their index in the window,
// index 0 being 32 KiB back), to be filled in once the window is known; a run that copies from
// nothing before it (as every chunk of our own writer) can instead be decoded straight to bytes.
// This is what lets one stream written with flush points (as deflateParallel writes them) be
// inflated in pieces on several cores.
//
// A run ends only where its own decoding finished a block: its end is a block boundary of the
// stream whenever its start is one, whatever the bytes before stopAt look like.
//
// The input is never trusted: every read stays within it, every code table is checked as
// zlib checks it, and the output never grows beyond the limit given. One inflater serves one
// thread; it keeps its buffers from run to run.
class ChunkInflater {
public:
    static constexpr std::size_t kWindowSize = 32768;
    static constexpr std::uint16_t kWindowReference = 256;

    enum class Status {
        ended,           // the run ended as asked
        tooLarge,        // the run would produce more than the limit
        damaged,         // no valid deflate data
        refersToWindow,  // inflateBytes only: the run copies from before its start
    };

    struct Run {
        Status status = Status::damaged;
        std::size_t end = 0;  // input offset just past the run (rounded up to a byte)
        bool final = false;   // the run ended with the stream's final block
    };

    ChunkInflater();

    // Decodes input from offset start until the end of the first empty stored block (a flush
    // point) that ends at or after stopAt, or until the end of the final block, producing at
    // most maxOutput symbols. output() then holds the run's symbols: bytes (0...255) and
    // window references.
    Run inflate(std::span<const std::byte> input, std::size_t start, std::size_t stopAt,
                std::size_t maxOutput);

    std::span<const std::uint16_t> output() const {
        return std::span(buffer_).subspan(kWindowSize, produced_);
    }

    // The same for a run that copies from nothing before its start: output straight to bytes(),
    // which need no filling in. refersToWindow (bytes() then unspecified) when the run does
    // copy from before its start.
    Run inflateBytes(std::span<const std::byte> input, std::size_t start, std::size_t stopAt,
                     std::size_t maxOutput);
    std::span<const std::uint8_t> bytes() const {
        return std::span(bytes_).subspan(kWindowSize, producedBytes_);
    }

private:
    // The window's references, then the output, then room for copies that overshoot.
    std::vector<std::uint16_t> buffer_;
    std::size_t produced_ = 0;
    // The same for inflateBytes (with unused room where the window would be).
    std::vector<std::uint8_t> bytes_;
    std::size_t producedBytes_ = 0;
};

}  // namespace velvik::fileio
