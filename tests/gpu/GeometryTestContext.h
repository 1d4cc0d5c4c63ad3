#pragma once

// A GpuContext on a device of its own, so that tests can limit its memory and inject
// failures without touching the shared context.

#include <memory>
#include <ostream>

#include "gpu/GpuContext.h"

namespace velvik::gpu {

// Readable rectangles in test failure messages.
inline void PrintTo(const PixelRect& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

}  // namespace velvik::gpu

namespace velvik::gpu::testing {

// A context on a fresh device with a working-set limit of limitBytes.
inline std::unique_ptr<GpuContext> makeGeometryTestContext(std::size_t limitBytes = 256u << 20) {
    auto device = std::make_shared<Device>(limitBytes);
    auto queue = device->makeCommandQueue();
    return GpuContext::create(device, queue, Library::makeDefault());
}

}  // namespace velvik::gpu::testing
