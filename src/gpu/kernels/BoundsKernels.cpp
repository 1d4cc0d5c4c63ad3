#include "gpu/kernels/BoundsKernels.h"

#include <cstdint>

#include "gpu/KernelRecords.h"
#include "gpu/kernels/BoundsScan.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/MaskRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

struct Float4 {
    float v[4];
};

// These scans are memory-bound when the block is empty. Compiled (with the scan inlined)
// for x86-64-v3 as well, picked at load time where the processor has it, they keep up
// with memory on one core.

// The bounding box of the mask values above 0.
__attribute__((flatten)) VELVIK_VECTOR_CLONES LocalBounds maskBounds(const Texture& mask,
                                                                     const PixelBlock& block) {
    return scanBounds<std::uint16_t>(mask, block, [](std::uint16_t p) { return halfAboveZero(p); });
}

// The bounding box of the pixels with alpha (or, for R16Float, value) above 0. Pixels are
// read whole as integers on little-endian memory, so the alpha channel sits in the top bits.
__attribute__((flatten)) VELVIK_VECTOR_CLONES LocalBounds contentBounds(const Texture& texture,
                                                                        const PixelBlock& block) {
    switch (texture.pixelFormat()) {
        case PixelFormat::R16Float:
            return maskBounds(texture, block);
        case PixelFormat::RG8Unorm:
            return scanBounds<std::uint16_t>(texture, block,
                                             [](std::uint16_t p) { return (p >> 8) != 0; });
        case PixelFormat::RG16Unorm:
            return scanBounds<std::uint32_t>(texture, block,
                                             [](std::uint32_t p) { return (p >> 16) != 0; });
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
            return scanBounds<std::uint32_t>(texture, block,
                                             [](std::uint32_t p) { return (p >> 24) != 0; });
        case PixelFormat::RGBA16Float:
            return scanBounds<std::uint64_t>(texture, block, [](std::uint64_t p) {
                return halfAboveZero(static_cast<std::uint16_t>(p >> 48));
            });
        case PixelFormat::RGBA32Float:
            return scanBounds<Float4>(texture, block,
                                      [](const Float4& p) { return p.v[3] > 0.0f; });
        case PixelFormat::Invalid:
            break;
    }
    return {};
}

}  // namespace

void selectionBoundingRect(const KernelArgs& args, const GridRange& range) {
    const Texture& mask = *args.textures[0];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    mergeBounds(resultBuffer(args, 0), maskBounds(mask, block));
}

bool validateSelectionBoundingRect(const KernelArgs& args) {
    return isMaskTexture(boundTexture(args, 0)) && resultBufferBound(args, 0, sizeof(BoundsBuffer));
}

void layerContentBoundingRect(const KernelArgs& args, const GridRange& range) {
    const Texture& texture = *args.textures[0];
    const PixelBlock block = clipToTexture(range, texture);
    if (block.empty())
        return;
    mergeBounds(resultBuffer(args, 0), contentBounds(texture, block));
}

bool validateLayerContentBoundingRect(const KernelArgs& args) {
    const Texture* texture = boundTexture(args, 0);
    if (texture == nullptr || !resultBufferBound(args, 0, sizeof(BoundsBuffer)) ||
        !recordBound<ColorModeRecord>(args, 1) || !recordBound<MaskFlagRecord>(args, 2)) {
        return false;
    }
    return args.record<MaskFlagRecord>(2).isLayerMask == 0 || isMaskTexture(texture);
}

}  // namespace velvik::gpu::kernels
