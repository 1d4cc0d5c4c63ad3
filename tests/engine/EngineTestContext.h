#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/GpuContext.h"
#include "gpu/TextureTestUtil.h"

namespace velvik::testing {

// A GPU context on a device of its own (with the program's kernel library), so that tests can
// inject failures and limits without touching the shared one; keeping says which released
// textures and buffers its device keeps for reuse.
inline std::unique_ptr<gpu::GpuContext> makeTestContext(std::size_t workingSetLimit = 256u << 20,
                                                        gpu::MemoryKeeping keeping = {}) {
    auto device = std::make_shared<gpu::Device>(workingSetLimit, keeping);
    auto queue = device->makeCommandQueue();
    return gpu::GpuContext::create(device, queue, gpu::Library::makeDefault());
}

// Bytes 0, 1, 2, ... (mod 251, so that rows differ) of the given length.
inline std::vector<std::uint8_t> patternBytes(std::size_t length, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i + seed) % 251);
    return bytes;
}

}  // namespace velvik::testing
