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

}  // namespace velvik
