#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace velvik::gpu {

class MemoryBudget;

// Which released blocks a DeviceMemoryPool keeps, and for how long.
struct MemoryKeeping {
    // Smaller blocks are cheap to make afresh and are freed at once.
    std::size_t minBytes = std::size_t{16} << 20;
    // Long enough for an undo or a second command, short enough that memory does not stay
    // taken long after the editing that wanted it.
    std::chrono::milliseconds duration{20'000};
};

// Keeps the memory of large textures and buffers for a short while after they are released,
// so that a texture or buffer of the same byte size that its maker overwrites whole
// (Device::makeTextureForOverwrite, Device::makeBufferForOverwrite) takes pages that are
// already mapped instead of faulting in and zeroing hundreds of fresh megabytes. Commands that
// replace every layer texture (colour mode, image size) and their undo and redo release one
// set of textures and make another set of the sizes released by the step before; a fill or
// invert of a layer writes into the texture an earlier one's snapshot let go once compressed
// (its old texture is its snapshot), and other whole-layer undo snapshots copy into the buffer
// an earlier one let go.
//
// Bounded: only blocks of at least keeping.minBytes are kept, at most a kLimitShare-th of the
// budget's limit in all (the oldest go first), each for at most keeping.duration. Kept blocks
// stay reserved in the budget, and the device lets them all go (releaseAll) before a
// reservation would fail. The pages of a block kept for kOfferDelay are offered back to the
// system (MADV_FREE): under memory pressure it takes them back, and the block then refills with
// zero pages when next written.
//
// Asked ahead of an edit (prepare), the pool's thread also makes a block of the size the edit
// will want and faults its pages in, keeping it as it keeps released ones.
//
// Thread-safe: textures and buffers are released on whichever thread lets go of them last. A
// thread of the pool's own offers the pages back and frees the blocks that outstay their time.
// It starts when the first block large enough to be kept is made (prepareToKeep), never when
// one is released: a release runs in destructors, often while a failed load or command unwinds
// for want of memory, exactly when no thread can be had, and it must not fail. Without that
// thread (none could be started) blocks are freed at once, as small ones are.
class DeviceMemoryPool {
public:
    static constexpr std::size_t kLimitShare = 4;
    // Offering a block's pages back costs milliseconds per 512 MiB: a block taken again sooner
    // (the next of a quick succession of edits) skips it, and the thread that let it go never
    // pays it.
    static constexpr std::chrono::milliseconds kOfferDelay{1'000};

    // A block of lazily zeroed memory (calloc's big blocks are fresh mappings whose pages cost
    // nothing until written), in huge pages where it is big; null when none can be had. Every
    // block a pool may keep is made here, since the pool frees them with std::free.
    static std::byte* allocateZeroed(std::size_t bytes);

    explicit DeviceMemoryPool(std::shared_ptr<MemoryBudget> budget, MemoryKeeping keeping = {});
    // Frees every kept block.
    ~DeviceMemoryPool();
    DeviceMemoryPool(const DeviceMemoryPool&) = delete;
    DeviceMemoryPool& operator=(const DeviceMemoryPool&) = delete;

    // A kept block of exactly bytes, whose reservation passes to the caller, or null when none
    // is kept. Its contents are unspecified (old pixels, or zeros where the system took the
    // pages back). Waits for a block of that size the pool's thread is readying (prepare);
    // one asked for and not begun is given up.
    std::byte* take(std::size_t bytes);
    // Called by the maker of a fresh block of bytes (a new texture or buffer): when blocks of
    // that size are kept, starts the pool's thread unless it runs already. Where the thread
    // cannot be started, nothing fails: the block is simply not kept once released, and the
    // next such block tries again.
    void prepareToKeep(std::size_t bytes) noexcept;
    // Takes over data (bytes long, from std::malloc or std::calloc, reserved in the budget):
    // keeps it, or frees it and releases its reservation. Starts no thread and never throws
    // (it runs in destructors): whatever it cannot keep it frees.
    void giveBack(std::byte* data, std::size_t bytes) noexcept;
    // Readies a block of bytes ahead of an edit that will want one (a move or a transform of a
    // layer, from its press): unless one is kept or being readied, the pool's thread makes a
    // fresh block, faults its pages in and keeps it, so that the edit's commit takes mapped
    // memory and the press waits for nothing. False when nothing is readied: the block would
    // be too small to keep, the pool has no thread, or the budget has no room.
    bool prepare(std::size_t bytes) noexcept;
    // Frees every kept block and releases its reservation; true when there was one. Blocks
    // asked for with prepare and not begun are given up too.
    bool releaseAll() noexcept;
    std::size_t keptBytes() const;

    // The bytes of blocks large enough to keep that were made afresh (noted by prepareToKeep,
    // whose pages are faulted in as they are first written) and those taken from the kept ones,
    // since the pool was made: what an edit that should reuse memory did.
    struct Counters {
        std::size_t freshBytes = 0;
        std::size_t reusedBytes = 0;
    };
    Counters counters() const;

private:
    struct Block {
        std::byte* data;
        std::size_t bytes;
        std::chrono::steady_clock::time_point keptAt;
        bool offered;  // its pages have been offered back to the system
    };

    // The pool thread's loop: offers each block's pages back once it has been kept for
    // kOfferDelay, and frees it once it has been kept for its time.
    void tendBlocks(std::stop_token stop);
    // Adds a block to the kept ones; false (and nothing kept) when it is too small, the pool
    // has no thread to free it in time, or there is no memory to note it.
    bool keep(std::byte* data, std::size_t bytes) noexcept;
    // Takes out the oldest kept block while the kept bytes exceed their share of the limit.
    std::optional<Block> evictOverLimit() noexcept;
    // Frees a block and releases its reservation (outside the lock).
    void release(std::byte* data, std::size_t bytes) noexcept;
    // Makes a block of bytes asked for with prepare and keeps it (outside the lock).
    void makePrepared(std::size_t bytes) noexcept;

    const std::shared_ptr<MemoryBudget> budget_;
    const MemoryKeeping keeping_;
    mutable std::mutex mutex_;  // guards the state below
    std::condition_variable_any kept_;
    std::vector<Block> blocks_;  // oldest first
    // Sizes asked for with prepare, reserved in the budget, not begun yet.
    std::vector<std::size_t> toPrepare_;
    // Sizes being made by the thread now.
    std::vector<std::size_t> preparing_;
    std::size_t keptBytes_ = 0;
    Counters counters_;
    // Started by prepareToKeep under mutex_. Last: stopped and joined before the state goes.
    std::jthread releaser_;
};

}  // namespace velvik::gpu
