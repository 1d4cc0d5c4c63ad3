#include "fileio/ParallelInflate.h"

#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fileio/ChunkInflater.h"

namespace velvik::fileio {
namespace {

constexpr std::size_t kWindow = ChunkInflater::kWindowSize;
// Pieces end at the first flush point past the next cut, so a piece of a stream written with
// flush points every MiB of data holds about a MiB; one that grows far beyond means the
// stream has too few of them to gain anything.
constexpr std::size_t kMaxPieceOutput = std::size_t{4} << 20;
// Below this, one core inflates the whole stream about as fast as the pieces would go.
constexpr std::size_t kMinParallelOutput = std::size_t{2} << 20;
constexpr std::size_t kScanSlice = std::size_t{4} << 20;

// Offsets just past each "00 00 FF FF" in compressed (the LEN and NLEN of an empty stored
// block, which ends a flush), where the next block would begin. None when there are so many
// that the data cannot be a stream written with flush points (they would cost more memory
// than they save).
std::optional<std::vector<std::size_t>> cutCandidates(std::span<const std::byte> compressed) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(compressed.data());
    const std::size_t size = compressed.size();
    if (size < 5)
        return std::vector<std::size_t>();
    const std::size_t slices = (size + kScanSlice - 1) / kScanSlice;
    std::vector<std::vector<std::size_t>> found(slices);
    std::atomic<bool> tooMany = false;
    tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t slice) {
        // Patterns starting in this slice; their first 0xFF is two bytes in.
        const std::size_t first = slice * kScanSlice;
        const std::size_t last = std::min(size - 4, first + kScanSlice - 1);
        if (first > last)
            return;
        const std::size_t allowed = kScanSlice / 256 + 64;
        std::vector<std::size_t>& out = found[slice];
        std::size_t from = first + 2;
        while (from <= last + 2) {
            const void* hit = std::memchr(bytes + from, 0xFF, last + 3 - from);
            if (hit == nullptr)
                break;
            const std::size_t at =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
            if (bytes[at + 1] == 0xFF && bytes[at - 1] == 0 && bytes[at - 2] == 0 &&
                at + 2 < size) {
                if (out.size() == allowed) {
                    tooMany.store(true);
                    return;
                }
                out.push_back(at + 2);
            }
            from = at + 1;
        }
    });
    if (tooMany.load())
        return std::nullopt;
    std::vector<std::size_t> candidates;
    for (const std::vector<std::size_t>& slice : found)
        candidates.insert(candidates.end(), slice.begin(), slice.end());
    return candidates;
}

// What each symbol stands for: bytes (0...255) for themselves, window references for the
// 32 KiB of output before their piece. One load per symbol, without branches: a piece's
// symbols refer to that window about as often as not, too often for branches to guess.
class SymbolTable {
public:
    static constexpr std::size_t kSize = ChunkInflater::kWindowReference + kWindow;

    SymbolTable() {
        for (std::size_t i = 0; i < ChunkInflater::kWindowReference; ++i)
            bytes_[i] = static_cast<std::uint8_t>(i);
    }

    std::uint8_t* window() { return bytes_.data() + ChunkInflater::kWindowReference; }
    const std::uint8_t* window() const { return bytes_.data() + ChunkInflater::kWindowReference; }

    // Writes the bytes symbols stand for; false when one refers to a window byte before
    // validFrom (before the stream began).
    bool resolve(std::span<const std::uint16_t> symbols, std::size_t validFrom,
                 std::uint8_t* out) const {
        // A reference below validFrom is the only symbol whose distance above the references'
        // start is below validFrom; bytes wrap around to far above it.
        const auto lowestValid = static_cast<std::uint16_t>(validFrom);
        std::uint16_t early = 0;
        const auto resolveRun = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const std::uint16_t symbol = symbols[i];
                early |= static_cast<std::uint16_t>(
                    static_cast<std::uint16_t>(symbol - ChunkInflater::kWindowReference) <
                    lowestValid);
                out[i] = bytes_[symbol];
            }
        };
        std::size_t i = 0;
        for (; i + 16 <= symbols.size(); i += 16) {
            std::uint16_t any = 0;
            for (std::size_t j = 0; j < 16; ++j)
                any |= symbols[i + j];
            if (any < ChunkInflater::kWindowReference) {
                for (std::size_t j = 0; j < 16; ++j)
                    out[i + j] = static_cast<std::uint8_t>(symbols[i + j]);
            } else {
                resolveRun(i, i + 16);
            }
        }
        resolveRun(i, symbols.size());
        return early == 0;
    }

private:
    std::array<std::uint8_t, kSize> bytes_;
};

// The output parts seen as one run of bytes.
class OutputCursor {
public:
    explicit OutputCursor(WritableByteParts parts) : parts_(parts) {}

    std::size_t size() const {
        std::size_t total = 0;
        for (const std::span<std::byte> part : parts_)
            total += part.size();
        return total;
    }

    // Calls visit(slice, offsetInRange) for each slice of [offset, offset + length), in order.
    template <class Visit>
    void forEachSlice(std::size_t offset, std::size_t length, Visit&& visit) const {
        std::size_t start = 0;
        std::size_t done = 0;
        for (const std::span<std::byte> part : parts_) {
            const std::size_t end = start + part.size();
            if (done == length)
                return;
            if (offset < end) {
                const std::size_t from = offset - start;
                const std::size_t count = std::min(length - done, part.size() - from);
                visit(part.subspan(from, count), done);
                offset += count;
                done += count;
            }
            start = end;
        }
    }

private:
    WritableByteParts parts_;
};

// One piece of the stream on its way through the pipeline: inflated straight to bytes when it
// refers to nothing before it, else into symbols to be filled in from its window.
struct Piece {
    ChunkInflater inflater;
    std::size_t start = 0;
    std::size_t stopAt = 0;
    ChunkInflater::Run run;
    bool standalone = false;    // output in inflater.bytes(), else in inflater.output()
    bool onChain = false;       // the piece begins where its predecessor's decoding ended
    std::size_t offset = 0;     // where its bytes go in the output
    SymbolTable symbolTable;    // with the 32 KiB of output before it
    std::size_t validFrom = 0;  // window bytes before this precede the stream
    std::uint32_t crc = 0;
    bool written = false;

    std::size_t size() const {
        return standalone ? inflater.bytes().size() : inflater.output().size();
    }
};
using PiecePtr = Piece*;

// Pieces reused from one trip through the pipeline to the next.
class PiecePool {
public:
    PiecePtr take() {
        std::lock_guard guard(mutex_);
        if (free_.empty()) {
            all_.push_back(std::make_unique<Piece>());
            return all_.back().get();
        }
        PiecePtr piece = free_.back();
        free_.pop_back();
        return piece;
    }
    void give(PiecePtr piece) {
        std::lock_guard guard(mutex_);
        free_.push_back(piece);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Piece>> all_;
    std::vector<PiecePtr> free_;
};

// The serial bookkeeping of the pieces that follow one another.
class Chain {
public:
    explicit Chain(std::size_t total) : total_(total) {}

    // Takes the piece into the chain when it begins where the chain ends: where the decoding of
    // the piece before it finished an empty stored block (or, for the first, where the stream
    // begins), so that it begins on a block boundary that sequential decoding reaches too. A
    // piece that begins anywhere else, "00 00 FF FF" before it or not, is no part of the chain.
    // False (with the outcome) when the stream is damaged or unsuitable.
    bool link(Piece& piece, ParallelInflateOutcome& failure) {
        piece.onChain = false;
        if (finished_)
            return true;
        if (piece.start < frontier_) {
            // A chance pattern inside an earlier piece: its work was wasted. A stream made to
            // waste more than its own size that way is inflated whole instead.
            wasted_ += piece.size() + 1;
            if (wasted_ > total_) {
                failure = ParallelInflateOutcome::unsuitable;
                return false;
            }
            return true;
        }
        if (piece.start > frontier_ || piece.run.status == ChunkInflater::Status::damaged) {
            failure = ParallelInflateOutcome::damaged;
            return false;
        }
        if (piece.run.status == ChunkInflater::Status::tooLarge) {
            failure = ParallelInflateOutcome::unsuitable;
            return false;
        }
        const std::size_t size = piece.size();
        if (size > total_ - produced_) {
            failure = ParallelInflateOutcome::damaged;
            return false;
        }
        piece.offset = produced_;
        // The window of the next piece: the last 32 KiB of everything so far.
        const std::size_t kept = std::min(kWindow, size);
        std::uint8_t* tail = window_.data() + kWindow - kept;
        if (piece.standalone) {
            std::memmove(window_.data(), window_.data() + kept, kWindow - kept);
            std::memcpy(tail, piece.inflater.bytes().last(kept).data(), kept);
        } else {
            std::memcpy(piece.symbolTable.window(), window_.data(), kWindow);
            piece.validFrom = kWindow - std::min(kWindow, produced_);
            std::memmove(window_.data(), window_.data() + kept, kWindow - kept);
            if (!piece.symbolTable.resolve(piece.inflater.output().last(kept), piece.validFrom,
                                           tail)) {
                failure = ParallelInflateOutcome::damaged;
                return false;
            }
        }
        produced_ += size;
        frontier_ = piece.run.end;
        finished_ = piece.run.final;
        piece.onChain = true;
        return true;
    }

    bool finished() const { return finished_; }
    std::size_t produced() const { return produced_; }

private:
    std::size_t total_;
    std::size_t frontier_ = 0;
    std::size_t produced_ = 0;
    std::size_t wasted_ = 0;  // output of pieces that began inside others
    bool finished_ = false;
    std::array<std::uint8_t, kWindow> window_{};
};

// Writes a piece on the chain into the output and takes its CRC-32.
void writePiece(Piece& piece, const OutputCursor& output) {
    bool ok = true;
    std::uint32_t crc = 0;
    output.forEachSlice(
        piece.offset, piece.size(), [&](std::span<std::byte> slice, std::size_t from) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(slice.data());
            if (piece.standalone) {
                std::memcpy(bytes, piece.inflater.bytes().data() + from, slice.size());
            } else {
                ok = ok &&
                     piece.symbolTable.resolve(piece.inflater.output().subspan(from, slice.size()),
                                               piece.validFrom, bytes);
            }
            crc = libdeflate_crc32(crc, bytes, slice.size());
        });
    piece.crc = crc;
    piece.written = ok;
}

}  // namespace

struct ParallelInflater::Pieces {
    PiecePool pool;
};

ParallelInflater::ParallelInflater() : pieces_(std::make_unique<Pieces>()) {}
ParallelInflater::~ParallelInflater() = default;

ParallelInflateOutcome inflateParallel(std::span<const std::byte> compressed, WritableByteParts out,
                                       std::uint32_t crc32) {
    ParallelInflater inflater;
    return inflater.inflate(compressed, out, crc32);
}

namespace {

// Standalone pieces come from streams written that way, which tell from their first pieces:
// after this many pieces found to refer to their window, the rest go straight to symbols.
constexpr int kStandaloneRefusals = 16;

// inflateParallel with the pieces from pool; counts tells how the pieces on the chain went.
ParallelInflateOutcome inflatePieces(PiecePool& pool, std::span<const std::byte> compressed,
                                     WritableByteParts out, std::uint32_t crc32,
                                     ParallelInflater::PieceCounts& counts) {
    const OutputCursor output(out);
    const std::size_t total = output.size();
    if (total < kMinParallelOutput)
        return ParallelInflateOutcome::unsuitable;
    std::optional<std::vector<std::size_t>> cuts;
    try {
        cuts = cutCandidates(compressed);
    } catch (...) {
        return ParallelInflateOutcome::unsuitable;
    }
    if (!cuts || cuts->empty())
        return ParallelInflateOutcome::unsuitable;
    cuts->insert(cuts->begin(), 0);

    Chain chain(total);
    std::atomic<int> refusalsLeft = kStandaloneRefusals;
    std::size_t next = 0;
    std::atomic<bool> stop = false;
    std::atomic<bool> failed = false;
    ParallelInflateOutcome failure = ParallelInflateOutcome::damaged;  // set before failed
    uLong crc = crc32_z(0, nullptr, 0);
    const auto fail = [&](ParallelInflateOutcome outcome) {
        if (!failed.exchange(true))
            failure = outcome;
        stop.store(true);
    };
    const std::size_t maxOutput = std::min(kMaxPieceOutput, total);
    const std::size_t tokens =
        static_cast<std::size_t>(std::max(2, 2 * tbb::this_task_arena::max_concurrency()));
    try {
        tbb::parallel_pipeline(
            tokens,
            tbb::make_filter<void, PiecePtr>(tbb::filter_mode::serial_in_order,
                                             [&](tbb::flow_control& control) -> PiecePtr {
                                                 if (stop.load() || next == cuts->size()) {
                                                     control.stop();
                                                     return nullptr;
                                                 }
                                                 PiecePtr piece = nullptr;
                                                 try {
                                                     piece = pool.take();
                                                 } catch (...) {
                                                     fail(ParallelInflateOutcome::unsuitable);
                                                     control.stop();
                                                     return nullptr;
                                                 }
                                                 piece->start = (*cuts)[next];
                                                 piece->stopAt =
                                                     next + 1 < cuts->size()
                                                         ? (*cuts)[next + 1]
                                                         : std::numeric_limits<std::size_t>::max();
                                                 ++next;
                                                 return piece;
                                             }) &
                tbb::make_filter<PiecePtr, PiecePtr>(
                    tbb::filter_mode::parallel,
                    [&](PiecePtr piece) {
                        if (stop.load()) {
                            piece->run = {};
                            return piece;
                        }
                        try {
                            if (refusalsLeft.load() > 0) {
                                piece->run = piece->inflater.inflateBytes(compressed, piece->start,
                                                                          piece->stopAt, maxOutput);
                                if (piece->run.status != ChunkInflater::Status::refersToWindow) {
                                    piece->standalone = true;
                                    return piece;
                                }
                                refusalsLeft.fetch_sub(1);
                            }
                            piece->standalone = false;
                            piece->run = piece->inflater.inflate(compressed, piece->start,
                                                                 piece->stopAt, maxOutput);
                        } catch (...) {
                            piece->run = {ChunkInflater::Status::tooLarge, 0, false};
                        }
                        return piece;
                    }) &
                tbb::make_filter<PiecePtr, PiecePtr>(tbb::filter_mode::serial_in_order,
                                                     [&](PiecePtr piece) {
                                                         ParallelInflateOutcome outcome{};
                                                         if (failed.load())
                                                             piece->onChain = false;
                                                         else if (!chain.link(*piece, outcome))
                                                             fail(outcome);
                                                         else if (piece->onChain) {
                                                             ++counts.taken;
                                                             if (piece->standalone)
                                                                 ++counts.alone;
                                                         }
                                                         if (chain.finished())
                                                             stop.store(true);
                                                         return piece;
                                                     }) &
                tbb::make_filter<PiecePtr, PiecePtr>(tbb::filter_mode::parallel,
                                                     [&](PiecePtr piece) {
                                                         if (piece->onChain && !failed.load())
                                                             writePiece(*piece, output);
                                                         return piece;
                                                     }) &
                tbb::make_filter<PiecePtr, void>(
                    tbb::filter_mode::serial_in_order, [&](PiecePtr piece) {
                        if (piece->onChain && !failed.load()) {
                            if (!piece->written) {
                                fail(ParallelInflateOutcome::damaged);
                            } else {
                                crc = crc32_combine(crc, piece->crc,
                                                    static_cast<z_off_t>(piece->size()));
                            }
                        }
                        pool.give(piece);
                    }));
    } catch (...) {
        return ParallelInflateOutcome::unsuitable;
    }
    if (failed.load())
        return failure;
    if (!chain.finished() || chain.produced() != total || crc != crc32)
        return ParallelInflateOutcome::damaged;
    return ParallelInflateOutcome::done;
}

}  // namespace

ParallelInflateOutcome ParallelInflater::inflate(std::span<const std::byte> compressed,
                                                 WritableByteParts out, std::uint32_t crc32) {
    lastCounts_ = {};
    return inflatePieces(pieces_->pool, compressed, out, crc32, lastCounts_);
}

}  // namespace velvik::fileio
