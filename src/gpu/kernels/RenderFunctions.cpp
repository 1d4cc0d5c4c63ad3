#include "gpu/Library.h"

namespace velvik::gpu {

std::span<const VertexEntry> vertexFunctions() {
    return {};
}
std::span<const FragmentEntry> fragmentFunctions() {
    return {};
}

}  // namespace velvik::gpu
