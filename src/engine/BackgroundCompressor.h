#pragma once

#include <tbb/task_arena.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velvik {

// The low-priority pool that compresses snapshots (and makes the canvas's reduced levels of
// large layers), so that this work yields to the kernels the user is waiting for. It counts the
// work it has queued; at its end it lets queued work go without running it and waits for what is
// running, so that nothing is left holding pixels when the process ends.
//
// A low priority only orders the pool's tasks after others as each ends; work already
// running keeps its cores and memory bandwidth. So while the user waits on an edit, the edit
// holds the pool back (a Hold), and so does the canvas until it has drawn the frame that
// shows it: work submitted meanwhile waits until the last hold ends, and
// running work that asks heldBack() between its steps stops early and submits its
// remainder, which then waits likewise.
//
// Work never takes the program down: whatever a work item throws (an allocation failure
// under memory pressure, above all) is swallowed on the worker, and the item still counts as
// done, so waiting for the pool never hangs. Work that must know it failed catches its own
// failures.
class BackgroundCompressor {
public:
    // The process's pool.
    static BackgroundCompressor& shared();

    BackgroundCompressor() = default;
    ~BackgroundCompressor();
    BackgroundCompressor(const BackgroundCompressor&) = delete;
    BackgroundCompressor& operator=(const BackgroundCompressor&) = delete;

    // Holds the pool back for as long as it lives. Main thread; holds may nest.
    class Hold {
    public:
        explicit Hold(BackgroundCompressor& compressor);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        BackgroundCompressor& compressor_;
    };

    // Queues work (anything callable without arguments, copied or moved in); while the pool
    // is held back it waits for the last hold to end. False when it could not be queued (no
    // memory): it then never runs, and is let go on the calling thread. Never throws, so that
    // destructors may hand work over (a snapshot lets its compressed chunks go through here).
    template <class Callable>
    bool submit(Callable&& work) noexcept {
        // The arena calls its functor as const; the work is reached through a pointer so that
        // it can be released before the work is reported done.
        Work held;
        try {
            held = std::make_shared<std::function<void()>>(std::forward<Callable>(work));
        } catch (...) {
            return false;
        }
        return submitHeld(std::move(held));
    }
    // While it lives, holds do not apply: work held back is queued, and nothing submitted or
    // running is held back, so that whoever waits for the pool's work (a test, a benchmark)
    // never waits on a hold that only ends once the wait does. Any thread.
    class Flush {
    public:
        explicit Flush(BackgroundCompressor& compressor);
        ~Flush();
        Flush(const Flush&) = delete;
        Flush& operator=(const Flush&) = delete;

    private:
        BackgroundCompressor& compressor_;
    };

    // Blocks until every queued item has run (or been let go), under a Flush.
    void waitUntilIdle();
    // Whether a hold is on (and no flush): work may stop early and submit what is left. Any
    // thread.
    bool heldBack() const {
        return holds_.load(std::memory_order_relaxed) > 0 &&
               flushes_.load(std::memory_order_relaxed) == 0;
    }

private:
    using Work = std::shared_ptr<std::function<void()>>;
    bool submitHeld(Work work) noexcept;
    bool stopping();
    void finishOne();
    // Hands counted work to the arena; false when that fails (it is then counted done).
    bool enqueue(Work work);
    void release();
    // Queues the work held back (outside the lock).
    void enqueueDeferred();

    std::atomic<int> holds_{0};
    std::atomic<int> flushes_{0};
    std::vector<Work> deferred_;  // counted, waiting for the holds to end; under mutex_

    tbb::task_arena arena_{tbb::task_arena::automatic, 1, tbb::task_arena::priority::low};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
};

}  // namespace velvik
