#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/Buffer.h"
#include "gpu/DeviceMemoryPool.h"
#include "gpu/Texture.h"

namespace velvik::gpu {

class CommandQueue;

// Largest width or height of a texture.
inline constexpr std::int64_t kMaxTextureDimension = 16384;

// Tracks the bytes held by a device's textures and buffers against its working-set limit.
// Shared by the device and everything it created, so releases are counted even after the
// device itself is gone.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    // Reserves bytes; false when the limit would be exceeded.
    bool reserve(std::size_t bytes);
    void release(std::size_t bytes);
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_.load(std::memory_order_relaxed); }
    void setLimit(std::size_t limit) { limit_.store(limit, std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> used_{0};
    std::atomic<std::size_t> limit_;
};

// The compute device: Velvik's stand-in for a GPU. Every kernel runs on the CPU in parallel
// (oneTBB). Thread-safe: textures, buffers and command queues may be made from any thread.
class Device : public std::enable_shared_from_this<Device> {
public:
    // The system default device (always available on this backend). Its working-set limit is
    // a safe fraction of physical memory.
    static std::shared_ptr<Device> createSystemDefault();
    // keeping: which released textures and buffers are kept for reuse, and for how long.
    explicit Device(std::size_t workingSetLimit, MemoryKeeping keeping = {});

    // A zero-filled texture, or null when the format is invalid, a side is outside
    // 1...kMaxTextureDimension, the working-set limit would be exceeded, or a failure was
    // injected with failNextTextureCreation.
    TexturePtr makeTexture(const TextureDescriptor& descriptor);
    // As makeTexture, but the contents are unspecified: for a caller that writes every texel
    // before anything reads one. It gets the memory of a released texture or buffer of the
    // same byte size when the pool keeps one.
    TexturePtr makeTextureForOverwrite(const TextureDescriptor& descriptor);
    // A texture whose first contents firstContents writes on first use (see Texture), or null
    // as for makeTexture. Its memory is always fresh, never a kept block: the pages of a
    // texture that nobody reads then cost nothing, where a kept block's stay resident.
    TexturePtr makeTextureWrittenOnUse(const TextureDescriptor& descriptor,
                                       Texture::FirstContents firstContents);
    // A zero-filled shared buffer, or null when length is 0 or the limit would be exceeded.
    BufferPtr makeBuffer(std::size_t length);
    // As makeBuffer, but the contents are unspecified: for a caller that writes every byte it
    // later reads. It gets the memory of a released texture or buffer of exactly length bytes
    // when the pool keeps one.
    BufferPtr makeBufferForOverwrite(std::size_t length);
    std::shared_ptr<CommandQueue> makeCommandQueue();

    std::size_t workingSetLimit() const { return budget_->limit(); }
    void setWorkingSetLimit(std::size_t bytes) { budget_->setLimit(bytes); }
    // Bytes of live textures and buffers, and of the released memory kept for reuse.
    std::size_t allocatedSize() const { return budget_->used(); }
    // The released memory kept for makeTextureForOverwrite and makeBufferForOverwrite.
    DeviceMemoryPool& memoryPool() { return *memoryPool_; }

    // Test hooks: a texture creation fails once, after `after` more creations have succeeded
    // (0: the next one), so that a failure can be placed anywhere in a multi-texture command;
    // a negative `after` cancels an armed failure. Likewise a command buffer asked of any queue
    // of this device fails once, after `after` more have been made.
    void failNextTextureCreation(std::int64_t after = 0) { textureFailureCountdown_.store(after); }
    void failNextCommandBuffer(std::int64_t after = 0) {
        commandBufferFailureCountdown_.store(after);
    }
    // Consumes one step of the injected command-buffer failure; used by CommandQueue.
    bool takeCommandBufferFailure() { return takeInjectedFailure(commandBufferFailureCountdown_); }

private:
    // Consumes one step of an injected failure; true when this request fails.
    static bool takeInjectedFailure(std::atomic<std::int64_t>& countdown);
    // The byte size of a texture the descriptor allows, or 0 when it is refused.
    std::size_t acceptedTextureBytes(const TextureDescriptor& descriptor);
    // Reserves bytes, letting the kept memory go first when there would be no room.
    bool reserve(std::size_t bytes);
    TexturePtr makeZeroedTexture(const TextureDescriptor& descriptor, std::size_t bytes,
                                 Texture::FirstContents firstContents = nullptr);

    std::shared_ptr<MemoryBudget> budget_;
    std::shared_ptr<DeviceMemoryPool> memoryPool_;
    // Creations still to succeed before the injected failure; -1 when none is armed.
    std::atomic<std::int64_t> textureFailureCountdown_{-1};
    std::atomic<std::int64_t> commandBufferFailureCountdown_{-1};
};

}  // namespace velvik::gpu
