#pragma once

#include <functional>

#include "gpu/GpuContext.h"

namespace velvik {

// Runs one blit pass by the dispatch convention: a new command buffer and one blit encoder,
// encode() records the copies, then commit and wait. True when the copies ran; false when no
// command buffer or encoder could be had or the device rejected a copy (a region outside a
// texture, mismatched formats).
bool runBlitPass(const gpu::GpuContext& context,
                 const std::function<void(gpu::BlitCommandEncoder&)>& encode);

// Runs work as the device's own work, in a command buffer of its own that is committed and
// waited for, so that it reads and writes texture rows in place, ordered after everything
// committed before it. work returns whether it succeeded. False when no command buffer could
// be had (then work never ran) or work failed.
bool runDeviceWork(const gpu::GpuContext& context, const std::function<bool()>& work);

}  // namespace velvik
