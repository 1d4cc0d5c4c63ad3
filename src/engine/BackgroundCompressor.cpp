#include "engine/BackgroundCompressor.h"

#include <memory>

#include "gpu/ThreadHandoff.h"

namespace velvik {

BackgroundCompressor& BackgroundCompressor::shared() {
    static BackgroundCompressor compressor;
    return compressor;
}

BackgroundCompressor::~BackgroundCompressor() {
    std::unique_lock guard(mutex_);
    stopping_ = true;
    idle_.wait(guard, [this] { return pending_ == 0; });
}

bool BackgroundCompressor::submit(std::function<void()> work) {
    try {
        // The arena calls its functor as const; the work is reached through a pointer so that
        // it can be released before the work is reported done.
        auto holder = std::make_shared<std::function<void()>>(std::move(work));
        {
            std::lock_guard guard(mutex_);
            ++pending_;
        }
        try {
            arena_.enqueue(gpu::handedToAnotherThread([this, holder]() noexcept {
                try {
                    if (!stopping())
                        (*holder)();
                } catch (...) {
                    // A worker must not throw (it would end the program); the work's owner
                    // sees that its result never came.
                }
                *holder = nullptr;
                finishOne();
            }));
        } catch (...) {
            finishOne();
            return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

void BackgroundCompressor::waitUntilIdle() {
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
