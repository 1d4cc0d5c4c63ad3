/*
 * Queues work items on a low-priority arena and counts each from submission until it has run or
 * been let go. An item submitted while a hold is on and no flush is active goes to deferred_,
 * already counted, and reaches the arena when the last hold ends or a flush begins. The destructor
 * and waitUntilIdle both wait for the count to fall to zero. mutex_ guards the count, the deferred
 * list and the stop flag.
 */
#include "engine/BackgroundCompressor.h"

#include <memory>

#include "gpu/ThreadHandoff.h"

namespace velvik {

BackgroundCompressor& BackgroundCompressor::shared() {
    static BackgroundCompressor compressor;
    return compressor;
}

BackgroundCompressor::~BackgroundCompressor() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    // Work still held back is let go too (a hold outliving the pool must not keep it waiting).
    const Flush flush(*this);
    std::unique_lock guard(mutex_);
    idle_.wait(guard, [this] { return pending_ == 0; });
}

bool BackgroundCompressor::submitHeld(Work work) noexcept {
    try {
        std::lock_guard guard(mutex_);
        if (heldBack()) {
            // Appended before it is counted, so that a push_back that throws leaves the count as
            // it was.
            deferred_.push_back(work);
            ++pending_;
            return true;
        }
        // Counted before the arena sees it: a worker may finish at once, and its finishOne must
        // find the item in the count.
        ++pending_;
    } catch (...) {
        return false;
    }
    return enqueue(std::move(work));
}

bool BackgroundCompressor::enqueue(Work work) {
    try {
        arena_.enqueue(gpu::handedToAnotherThread([this, work]() noexcept {
            try {
                if (!stopping())
                    (*work)();
            } catch (...) {
                // A worker must not throw (it would end the program); the work's owner
                // sees that its result never came.
            }
            *work = nullptr;
            finishOne();
        }));
    } catch (...) {
        // The functor never reached the arena, so no worker will take this item off the count.
        finishOne();
        return false;
    }
    return true;
}

BackgroundCompressor::Hold::Hold(BackgroundCompressor& compressor) : compressor_(compressor) {
    std::lock_guard guard(compressor_.mutex_);
    compressor_.holds_.fetch_add(1, std::memory_order_relaxed);
}

BackgroundCompressor::Hold::~Hold() {
    compressor_.release();
}

void BackgroundCompressor::release() {
    // Emptied under the lock but enqueued after it, since a failing enqueue calls finishOne, which
    // locks mutex_ again.
    std::vector<Work> ready;
    {
        std::lock_guard guard(mutex_);
        // fetch_sub gives the value before the subtraction: of two nested holds the first to end
        // sees 2 and leaves the list alone, the second sees 1 and takes it.
        if (holds_.fetch_sub(1, std::memory_order_relaxed) == 1)
            ready.swap(deferred_);
    }
    for (Work& work : ready)
        enqueue(std::move(work));
}

BackgroundCompressor::Flush::Flush(BackgroundCompressor& compressor) : compressor_(compressor) {
    {
        std::lock_guard guard(compressor_.mutex_);
        compressor_.flushes_.fetch_add(1, std::memory_order_relaxed);
    }
    compressor_.enqueueDeferred();
}

BackgroundCompressor::Flush::~Flush() {
    std::lock_guard guard(compressor_.mutex_);
    compressor_.flushes_.fetch_sub(1, std::memory_order_relaxed);
}

void BackgroundCompressor::enqueueDeferred() {
    std::vector<Work> ready;
    {
        std::lock_guard guard(mutex_);
        ready.swap(deferred_);
    }
    for (Work& work : ready)
        enqueue(std::move(work));
}

void BackgroundCompressor::waitUntilIdle() {
    const Flush flush(*this);
    std::unique_lock guard(mutex_);
    idle_.wait(guard, [this] { return pending_ == 0; });
}

bool BackgroundCompressor::stopping() {
    std::lock_guard guard(mutex_);
    return stopping_;
}

void BackgroundCompressor::finishOne() {
    std::lock_guard guard(mutex_);
    if (--pending_ == 0)
        idle_.notify_all();
}

}  // namespace velvik
