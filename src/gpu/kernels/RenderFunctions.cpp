#include "gpu/Library.h"
#include "gpu/kernels/RenderFragments.h"

namespace velvik::gpu {

std::span<const VertexEntry> vertexFunctions() {
    // On this device the one vertex function only names the full-view quad that every layer
    // draws; the quad itself is the draw's whole target.
    static constexpr VertexEntry kVertexFunctions[] = {{"layerVertexShader"}};
    return kVertexFunctions;
}

std::span<const FragmentEntry> fragmentFunctions() {
    static constexpr FragmentEntry kFragmentFunctions[] = {
        {"backgroundFragmentShader", render::backgroundFragmentShader},
        {"checkerboardFragmentShader", render::checkerboardFragmentShader},
        {"documentFragmentShader", render::documentFragmentShader},
        {"pixelGridFragmentShader", render::pixelGridFragmentShader},
        {"selectionOverlayFragmentShader", render::selectionOverlayFragmentShader},
        {"dragPathFragmentShader", render::dragPathFragmentShader},
        {"freeTransformFragmentShader", render::freeTransformFragmentShader},
        {"moveToolFragmentShader", render::moveToolFragmentShader},
    };
    return kFragmentFunctions;
}

}  // namespace velvik::gpu
