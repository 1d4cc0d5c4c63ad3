#pragma once

#include <cstddef>
#include <memory>

namespace velvik::gpu {

class DeviceMemoryPool;

// A buffer in shared storage: the CPU reads and writes its contents directly, kernels get it
// bound at a buffer index. Zero-filled on creation unless made for overwriting; its memory
// goes back to its device's pool when it is released. Created only by Device.
// Always owned by a shared pointer, as textures are.
class Buffer : public std::enable_shared_from_this<Buffer> {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t length() const { return length_; }
    std::byte* contents() { return data_; }
    const std::byte* contents() const { return data_; }

private:
    friend class Device;
    Buffer(std::byte* data, std::size_t length, std::shared_ptr<DeviceMemoryPool> memory);

    std::byte* data_;
    std::size_t length_;
    std::shared_ptr<DeviceMemoryPool> memory_;  // takes data_ back
};

using BufferPtr = std::shared_ptr<Buffer>;

}  // namespace velvik::gpu
