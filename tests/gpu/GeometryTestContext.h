#pragma once

// A GpuContext whose library holds the real kernels. Kernels not yet in the library are
// stood in for by no-ops, so that creation (which needs every name) succeeds while the
// library is being filled in.

#include <algorithm>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "gpu/GpuContext.h"

namespace velvik::gpu {

// Readable rectangles in test failure messages.
inline void PrintTo(const PixelRect& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

}  // namespace velvik::gpu

namespace velvik::gpu::testing {

inline const std::vector<std::string_view>& allKernelNames() {
    static const std::vector<std::string_view> names = {
        "compositeLayer",
        "clearTexture",
        "brushStroke",
        "drawCheckerboard",
        "invertColors",
        "fillMask",
        "invertMask",
        "fillRectMask",
        "fillWithSelection",
        "fillMaskWithSelection",
        "fillEllipseMask",
        "intersectMasks",
        "addMasks",
        "subtractMasks",
        "unionMasks",
        "magicWandNonContiguous",
        "magicWandEligibility",
        "magicWandAntialias",
        "levelsAdjust",
        "convertTexture",
        "translateMask",
        "selectionBoundingRect",
        "fillPolygonMask",
        "extractMaskedPixels",
        "layerContentBoundingRect",
        "translateLayerPixels",
        "scaleLayerRegion",
        "rotateLayerPixels",
        "affineTransformLayerPixels",
        "applyLayerMask",
        "extractAlpha",
        "extractChannel",
        "resampleTexture",
        "checkEdgeUniformity",
        "trimBoundingRect",
    };
    return names;
}

inline void noOpKernel(const KernelArgs&, const GridRange&) {}

inline std::shared_ptr<Library> makeLibraryWithStandIns() {
    std::vector<KernelEntry> kernels;
    for (auto part : {pixelKernels(), geometryKernels()}) {
        kernels.insert(kernels.end(), part.begin(), part.end());
    }
    for (std::string_view name : allKernelNames()) {
        const bool present = std::any_of(kernels.begin(), kernels.end(),
                                         [&](const KernelEntry& e) { return e.name == name; });
        if (!present)
            kernels.push_back({name, noOpKernel, nullptr});
    }
    return std::make_shared<Library>(kernels, vertexFunctions(), fragmentFunctions());
}

// A context on a fresh device with a working-set limit of limitBytes.
inline std::unique_ptr<GpuContext> makeGeometryTestContext(std::size_t limitBytes = 256u << 20) {
    auto device = std::make_shared<Device>(limitBytes);
    auto queue = device->makeCommandQueue();
    return GpuContext::create(device, queue, makeLibraryWithStandIns());
}

}  // namespace velvik::gpu::testing
