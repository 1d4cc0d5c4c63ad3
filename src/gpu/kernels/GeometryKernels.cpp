#include "gpu/Library.h"

namespace velvik::gpu {

std::span<const KernelEntry> geometryKernels() {
    return {};
}

}  // namespace velvik::gpu
