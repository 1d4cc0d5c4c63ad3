#include "gpu/Library.h"

namespace velvik::gpu {

std::span<const KernelEntry> pixelKernels() {
    return {};
}

}  // namespace velvik::gpu
