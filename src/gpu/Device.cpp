/*
 * Creates textures and buffers whose bytes are counted against one shared budget. A request is
 * checked first, then its bytes are reserved, and only then is memory allocated, so a refusal
 * leaves the count unchanged. The overwrite variants first ask the pool for a kept block of
 * exactly the same size, which is still counted, and otherwise fall back to the zero-filled path.
 */
#include "gpu/Device.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "gpu/CommandQueue.h"

namespace velvik::gpu {
namespace {

// Textures and buffers may take up to three quarters of physical memory: beyond that the
// system would start swapping long before we noticed, and the user's other programs suffer.
std::size_t defaultWorkingSetLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1; the limit is then 4 GiB.
    if (pages <= 0 || pageSize <= 0)
        return std::size_t{4} << 30;
    const std::size_t physical =
        static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
    // Dividing first keeps the product from overflowing; 16 GiB gives 12 GiB.
    return physical / 4 * 3;
}

}  // namespace

// A failed exchange reloads used, so the limit is checked again against the newer count. Relaxed
// order is enough because the count guards no other data.
bool MemoryBudget::reserve(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        // Written as a subtraction because used + bytes could wrap; the first test keeps the
        // subtraction from wrapping. With a limit of 100 and 70 used, 40 is refused since 70 > 60.
        if (bytes > limit() || used > limit() - bytes)
            return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::release(std::size_t bytes) {
    // Must match an earlier reservation: the count is unsigned and would wrap below zero.
    used_.fetch_sub(bytes, std::memory_order_relaxed);
}

std::shared_ptr<Device> Device::createSystemDefault() {
    return std::make_shared<Device>(defaultWorkingSetLimit());
}

Device::Device(std::size_t workingSetLimit, MemoryKeeping keeping)
    : budget_(std::make_shared<MemoryBudget>(workingSetLimit)),
      memoryPool_(std::make_shared<DeviceMemoryPool>(budget_, keeping)) {}

std::size_t Device::acceptedTextureBytes(const TextureDescriptor& descriptor) {
    // Comes before the descriptor checks, so a refused descriptor also uses up a step of the
    // countdown.
    if (takeInjectedFailure(textureFailureCountdown_))
        return 0;
    const std::size_t pixelBytes = bytesPerPixel(descriptor.format);
    if (pixelBytes == 0)
        return 0;
    if (descriptor.width < 1 || descriptor.width > kMaxTextureDimension || descriptor.height < 1 ||
        descriptor.height > kMaxTextureDimension) {
        return 0;
    }
    // At most 16384 x 16384 x 16 bytes: no overflow in 64 bits.
    return static_cast<std::size_t>(descriptor.width) *
           static_cast<std::size_t>(descriptor.height) * pixelBytes;
}

bool Device::reserve(std::size_t bytes) {
    // The second attempt is made only if the pool had something to let go.
    return budget_->reserve(bytes) || (memoryPool_->releaseAll() && budget_->reserve(bytes));
}

TexturePtr Device::makeZeroedTexture(const TextureDescriptor& descriptor, std::size_t bytes,
                                     Texture::FirstContents firstContents) {
    if (!reserve(bytes))
        return nullptr;
    auto* data = DeviceMemoryPool::allocateZeroed(bytes);
    if (data == nullptr) {
        budget_->release(bytes);
        return nullptr;
    }
    // Starts the pool's thread if it is not running; without it the pool keeps no released block.
    memoryPool_->prepareToKeep(bytes);
    return TexturePtr(new Texture(descriptor, data, memoryPool_, std::move(firstContents)));
}

TexturePtr Device::makeTexture(const TextureDescriptor& descriptor) {
    const std::size_t bytes = acceptedTextureBytes(descriptor);
    return bytes == 0 ? nullptr : makeZeroedTexture(descriptor, bytes);
}

TexturePtr Device::makeTextureWrittenOnUse(const TextureDescriptor& descriptor,
                                           Texture::FirstContents firstContents) {
    const std::size_t bytes = acceptedTextureBytes(descriptor);
    return bytes == 0 ? nullptr : makeZeroedTexture(descriptor, bytes, std::move(firstContents));
}

TexturePtr Device::makeTextureForOverwrite(const TextureDescriptor& descriptor) {
    const std::size_t bytes = acceptedTextureBytes(descriptor);
    if (bytes == 0)
        return nullptr;
    // A kept block is still reserved: its reservation passes to the texture.
    if (std::byte* kept = memoryPool_->take(bytes))
        return TexturePtr(new Texture(descriptor, kept, memoryPool_));
    return makeZeroedTexture(descriptor, bytes);
}

// Armed with 2, two calls return false and leave 1, then 0; the third finds 0, stores -1 and
// returns true. Negative values are left alone, so the failure happens once, even with several
// threads calling.
bool Device::takeInjectedFailure(std::atomic<std::int64_t>& countdown) {
    std::int64_t remaining = countdown.load();
    while (remaining >= 0 && !countdown.compare_exchange_weak(remaining, remaining - 1)) {
    }
    return remaining == 0;
}

BufferPtr Device::makeBuffer(std::size_t length) {
    if (length == 0 || !reserve(length))
        return nullptr;
    auto* data = DeviceMemoryPool::allocateZeroed(length);
    if (data == nullptr) {
        budget_->release(length);
        return nullptr;
    }
    memoryPool_->prepareToKeep(length);
    return BufferPtr(new Buffer(data, length, memoryPool_));
}

BufferPtr Device::makeBufferForOverwrite(std::size_t length) {
    if (length == 0)
        return nullptr;
    // As for textures, a kept block's reservation passes to the buffer.
    if (std::byte* kept = memoryPool_->take(length))
        return BufferPtr(new Buffer(kept, length, memoryPool_));
    // Makes its own reservation, so none may be held here.
    return makeBuffer(length);
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue() {
    // shared_from_this needs the device to be owned by a shared_ptr, and throws otherwise.
    return std::make_shared<CommandQueue>(shared_from_this());
}

}  // namespace velvik::gpu
