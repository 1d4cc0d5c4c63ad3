#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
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
    // How long after an edit took a block held ready (holdReady) the pool waits for one of that
    // size to come back (the edit's old texture, once its undo snapshot is compressed) before
    // it readies another.
    std::chrono::milliseconds readyAgainAfter{2'000};
};

class DeviceMemoryPool;

// While it lives, its pool keeps a block of one size ready for the next edit
// (DeviceMemoryPool::holdReady). Empty when default-made.
class ReadyBlockHold {
public:
    ReadyBlockHold() = default;
    ~ReadyBlockHold();
    ReadyBlockHold(ReadyBlockHold&& other) noexcept;
    ReadyBlockHold& operator=(ReadyBlockHold&& other) noexcept;
    ReadyBlockHold(const ReadyBlockHold&) = delete;
    ReadyBlockHold& operator=(const ReadyBlockHold&) = delete;

    // The size held ready; 0 when empty.
    std::size_t bytes() const { return bytes_; }

private:
    friend class DeviceMemoryPool;
    ReadyBlockHold(std::shared_ptr<DeviceMemoryPool> pool, std::size_t bytes)
        : pool_(std::move(pool)), bytes_(bytes) {}

    std::shared_ptr<DeviceMemoryPool> pool_;
    std::size_t bytes_ = 0;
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
// budget's limit in all (the oldest go first, blocks held ready last), each for at most
// keeping.duration. Kept blocks stay reserved in the budget, and the device lets them all go
// (releaseAll) before a reservation would fail. The pages of a block kept for kOfferDelay are
// offered back to the system (MADV_FREE): under memory pressure it takes them back, and the block
// then refills with zero pages when next written.
//
// Asked ahead of an edit (prepare), the pool's thread also makes a block of the size the edit
// will want and faults its pages in, keeping it as it keeps released ones. Held ready
// (holdReady, for the layers of the document on show), a block of that size is kept past its
// time, and readied again after an edit took it and none came back: an edit made after a pause
// finds mapped memory as one made at once does.
//
// Thread-safe: textures and buffers are released on whichever thread lets go of them last. A
// thread of the pool's own offers the pages back and frees the blocks that outstay their time.
// It starts when the first block large enough to be kept is made (prepareToKeep), never when
// one is released: a release runs in destructors, often while a failed load or command unwinds
// for want of memory, exactly when no thread can be had, and it must not fail. Without that
// thread (none could be started) blocks are freed at once, as small ones are.
class DeviceMemoryPool : public std::enable_shared_from_this<DeviceMemoryPool> {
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
    // be too small or too large to keep, it would evict a block held ready for another size,
    // the pool has no thread, or the budget has no room.
    bool prepare(std::size_t bytes) noexcept;
    // Keeps a block of bytes ready while the returned hold lives: readies one now (prepare), keeps
    // the newest kept block of that size however long it stays, and after an edit took it,
    // readies another once none has come back for keeping.readyAgainAfter. Readying again
    // pauses when the budget has no room for it, or its kept memory had to give way
    // (releaseAll), until a block is kept again. Sizes held together keep what fits in the
    // pool's share: a size whose block would evict one held ready for another size is not
    // readied (the earlier hold keeps its block), and a size too large for the share alone
    // never is. Empty (holding nothing) for a size too small to keep. The pool must be owned
    // by a shared_ptr, as a Device's is.
    ReadyBlockHold holdReady(std::size_t bytes);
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
    friend class ReadyBlockHold;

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
    // Takes out the oldest kept block while the kept bytes exceed their share of the limit,
    // blocks held ready (isHeldReady) after all others.
    std::optional<Block> evictOverLimit() noexcept;
    // Frees a block and releases its reservation (outside the lock).
    void release(std::byte* data, std::size_t bytes) noexcept;
    // Under the lock: prepare's work. Checking that the block fits and queueing it (its room
    // reserved) is one step, so that two sizes that do not fit together are never both readied.
    bool queuePrepared(std::size_t bytes) noexcept;
    // Makes a block of bytes asked for with prepare and keeps it (outside the lock).
    void makePrepared(std::size_t bytes) noexcept;
    // Ends one hold of bytes (ReadyBlockHold's destructor).
    void letGoReady(std::size_t bytes) noexcept;
    // Under the lock: whether blocks_[index] is the block held ready for its size (the newest
    // kept of a size held), which does not expire.
    bool isHeldReady(std::size_t index) const;
    // Under the lock: whether a block of bytes is kept, asked for with prepare or being made.
    bool isKeptOrComing(std::size_t bytes) const;
    // Under the lock: whether a block of bytes fits in the pool's share of the limit beside the
    // blocks of the other sizes held ready that are kept or coming.
    bool fitsBesideHeld(std::size_t bytes) const;
    // Under the lock: a size held ready with no block kept, asked for or being made, whose block
    // fits beside those of the other held sizes (fitsBesideHeld).
    std::optional<std::size_t> missingHeldSize() const;
    // Under the lock: notes a change the pool's thread may have to act on, and wakes it.
    void noteChange();

    const std::shared_ptr<MemoryBudget> budget_;
    const MemoryKeeping keeping_;
    mutable std::mutex mutex_;  // guards the state below
    std::condition_variable_any kept_;
    std::vector<Block> blocks_;  // oldest first
    // Sizes asked for with prepare, reserved in the budget, not begun yet.
    std::vector<std::size_t> toPrepare_;
    // Sizes being made by the thread now.
    std::vector<std::size_t> preparing_;
    // Sizes held ready, once per hold.
    std::vector<std::size_t> held_;
    // When an edit last took a block (or found none): readying again waits for a quiet spell.
    std::chrono::steady_clock::time_point lastTaken_;
    // Readying again waits until a block is kept again (no room, or kept memory gave way).
    bool readyingPaused_ = false;
    // Counts the changes the pool's thread waits for.
    std::uint64_t changes_ = 0;
    std::size_t keptBytes_ = 0;
    Counters counters_;
    // Started by prepareToKeep under mutex_. Last: stopped and joined before the state goes.
    std::jthread releaser_;
};

}  // namespace velvik::gpu
