#pragma once

#include <tbb/task_arena.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace velvik {

// The low-priority pool that compresses snapshots, so that compression yields to the kernels
// the user is waiting for. It counts the work it has queued; at its end it lets queued work
// go without running it and waits for what is running, so that nothing is left holding
// pixels when the process ends.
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

    // Queues work. False when it could not be queued (no memory): it then never runs.
    bool submit(std::function<void()> work);
    // Blocks until every queued item has run (or been let go).
    void waitUntilIdle();

private:
    bool stopping();
    void finishOne();

    tbb::task_arena arena_{tbb::task_arena::automatic, 1, tbb::task_arena::priority::low};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
};

}  // namespace velvik
