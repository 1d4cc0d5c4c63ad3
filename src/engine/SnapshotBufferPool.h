#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "gpu/Device.h"

namespace velvik {

// Keeps the buffer of the last large snapshot that was compressed or released, so that the
// next snapshot of a like size copies into memory whose pages are already there instead of
// faulting in hundreds of fresh megabytes on every edit. It holds at most one buffer, so it
// costs at most one copy of the largest layer, and that buffer counts against its device's
// working set like any other.
//
// Thread-safe: snapshots are taken on the main thread and give their buffers back from the
// background pool.
class SnapshotBufferPool {
public:
    // Buffers below this size are cheap to make and are not kept.
    static constexpr std::size_t kMinKeptBytes = std::size_t{16} << 20;

    // The process's pool.
    static SnapshotBufferPool& shared();

    // A buffer of at least length bytes on device: the kept one when it belongs to device and
    // is no more than twice as long, else a new one (the kept buffer is let go first, so that
    // it never stands in the way of the new one). Its contents are unspecified. Null when
    // length is 0 or the device has no room.
    gpu::BufferPtr take(const std::shared_ptr<gpu::Device>& device, std::size_t length);
    // Keeps buffer (made by device) for the next take() when it is at least kMinKeptBytes
    // long and no shorter than the one kept now.
    void giveBack(gpu::BufferPtr buffer, const std::shared_ptr<gpu::Device>& device);
    // Lets the kept buffer go.
    void clear();

private:
    std::mutex mutex_;  // guards the two below
    gpu::BufferPtr kept_;
    std::weak_ptr<gpu::Device> keptDevice_;
};

}  // namespace velvik
