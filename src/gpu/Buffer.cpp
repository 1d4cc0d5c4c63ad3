/*
 * Holds a share of its pool, so the pool outlives the memory given back on destruction.
 */
#include "gpu/Buffer.h"

#include "gpu/DeviceMemoryPool.h"

namespace velvik::gpu {

Buffer::Buffer(std::byte* data, std::size_t length, std::shared_ptr<DeviceMemoryPool> memory)
    : data_(data), length_(length), memory_(std::move(memory)) {}

Buffer::~Buffer() {
    memory_->giveBack(data_, length_);
}

}  // namespace velvik::gpu
