#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_decompressor;

namespace velvik::fileio {

// Inflates, with libdeflate, a run of deflate blocks that begins on a byte-aligned block
// boundary inside a stream and refers to nothing before it, as the chunks of our own writer
// do (they are compressed without a window). Such a run needs no window and no filling in:
// its bytes are final as they come, at libdeflate's speed.
//
// Whether a run is standalone shows only on trying: libdeflate refuses copies reaching before
// the run's start. A refusal says nothing about the stream; the run is then left to
// ChunkInflater. One inflater serves one thread; it keeps its buffers from run to run.
class StandalonePieceInflater {
public:
    struct Run {
        std::size_t end = 0;  // input offset just past the run
        bool final = false;   // the run ended with the stream's final block
    };

    StandalonePieceInflater();
    ~StandalonePieceInflater();
    StandalonePieceInflater(const StandalonePieceInflater&) = delete;
    StandalonePieceInflater& operator=(const StandalonePieceInflater&) = delete;

    // Inflates input from offset start: up to stopAt, which must then be a block boundary
    // (the end of a flush point, say), or, when stopAt is at or past the input's end, up to the
    // end of the final block. None when the run refers to bytes before start, its blocks do not
    // end exactly at stopAt, it would give more than maxOutput bytes, or it is not valid deflate
    // data. output() then holds the run's bytes.
    std::optional<Run> inflate(std::span<const std::byte> input, std::size_t start,
                               std::size_t stopAt, std::size_t maxOutput);

    std::span<const std::uint8_t> output() const { return std::span(output_.get(), produced_); }

private:
    libdeflate_decompressor* decompressor_;
    std::vector<std::uint8_t> input_;  // the run, then a final block of our own
    std::unique_ptr<std::uint8_t[]> output_;
    std::size_t capacity_ = 0;
    std::size_t produced_ = 0;
};

}  // namespace velvik::fileio
