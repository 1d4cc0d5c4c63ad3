/*
 * Holds one spare buffer between snapshots: giveBack() parks it, take() hands it out or drops it,
 * and both swap pointers under the mutex but free memory after unlocking.
 */
#include "engine/SnapshotBufferPool.h"

#include <utility>

namespace velvik {

SnapshotBufferPool& SnapshotBufferPool::shared() {
    static SnapshotBufferPool pool;
    return pool;
}

gpu::BufferPtr SnapshotBufferPool::take(const std::shared_ptr<gpu::Device>& device,
                                        std::size_t length) {
    gpu::BufferPtr unsuitable;  // released outside the lock
    {
        std::lock_guard guard(mutex_);
        // A kept 40 MiB buffer serves requests from 20 to 40 MiB; an expired device locks to null
        // and so matches no live one.
        if (kept_ && keptDevice_.lock() == device && kept_->length() >= length &&
            kept_->length() / 2 <= length) {
            return std::move(kept_);
        }
        unsuitable = std::move(kept_);
        keptDevice_.reset();
    }
    unsuitable.reset();
    return device->makeBuffer(length);
}

void SnapshotBufferPool::giveBack(gpu::BufferPtr buffer,
                                  const std::shared_ptr<gpu::Device>& device) {
    if (!buffer || buffer->length() < kMinKeptBytes)
        return;
    gpu::BufferPtr replaced;  // released outside the lock
    std::lock_guard guard(mutex_);
    if (kept_ && kept_->length() > buffer->length())
        return;
    replaced = std::exchange(kept_, std::move(buffer));
    keptDevice_ = device;
}

void SnapshotBufferPool::clear() {
    // Declared before the guard, so it is destroyed after the unlock.
    gpu::BufferPtr released;
    std::lock_guard guard(mutex_);
    released = std::move(kept_);
    keptDevice_.reset();
}

}  // namespace velvik
