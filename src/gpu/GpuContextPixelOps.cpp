// The GpuContext operations over the colour and mask kernels. Each binds exactly what its
// kernel expects (textures at their indices, the record at buffer index 0) and runs one
// dispatch over the texture the kernel writes.

#include "gpu/GpuContext.h"
#include "gpu/KernelRecords.h"

namespace velvik::gpu {
namespace {

template <class Record>
void bindRecord(ComputeCommandEncoder& encoder, const Record& record) {
    encoder.setBytes(&record, sizeof record, 0);
}

std::uint32_t raw(ColorMode mode) {
    return static_cast<std::uint32_t>(rawValue(mode));
}

}  // namespace

void GpuContext::clear(Texture& texture, ColorMode mode, Rgba color) const {
    ClearRecord record;
    record.color = color;
    record.colorMode = raw(mode);
    dispatch(clearPipeline, texture, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&texture, 0);
        bindRecord(encoder, record);
    });
}

void GpuContext::drawCheckerboard(Texture& texture, float squareSize) const {
    const CheckerboardRecord record{squareSize};
    dispatch(checkerboardPipeline, texture, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&texture, 0);
        bindRecord(encoder, record);
    });
}

void GpuContext::invertColors(Texture& layer, ColorMode mode, Texture* selectionMask) const {
    InvertRecord record;
    record.colorMode = raw(mode);
    record.selectionFlag = selectionMask != nullptr ? 1 : 0;
    dispatch(invertPipeline, layer, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&layer, 0);
        if (selectionMask != nullptr)
            encoder.setTexture(selectionMask, 1);
        bindRecord(encoder, record);
    });
}

void GpuContext::fillMask(Texture& mask, float value) const {
    const MaskValueRecord record{value};
    dispatch(fillMaskPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        bindRecord(encoder, record);
    });
}

void GpuContext::invertMask(Texture& mask) const {
    dispatch(invertMaskPipeline, mask,
             [&](ComputeCommandEncoder& encoder) { encoder.setTexture(&mask, 0); });
}

void GpuContext::intersectMasks(Texture& destination, Texture& other) const {
    dispatch(intersectMasksPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        encoder.setTexture(&other, 1);
    });
}

void GpuContext::addMasks(Texture& destination, Texture& other) const {
    dispatch(addMasksPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        encoder.setTexture(&other, 1);
    });
}

void GpuContext::subtractMasks(Texture& destination, Texture& other) const {
    dispatch(subtractMasksPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        encoder.setTexture(&other, 1);
    });
}

void GpuContext::fillMaskWithSelection(Texture& mask, Texture& selectionMask, float value) const {
    const MaskValueRecord record{value};
    dispatch(fillMaskWithSelectionPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        encoder.setTexture(&selectionMask, 1);
        bindRecord(encoder, record);
    });
}

void GpuContext::applyLayerMask(Texture& layer, Texture& mask, ColorMode mode) const {
    const ColorModeRecord record{raw(mode)};
    dispatch(applyLayerMaskPipeline, layer, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&layer, 0);
        encoder.setTexture(&mask, 1);
        bindRecord(encoder, record);
    });
}

void GpuContext::extractAlpha(Texture& layer, Texture& mask, ColorMode mode) const {
    const ColorModeRecord record{raw(mode)};
    dispatch(extractAlphaPipeline, layer, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&layer, 0);
        encoder.setTexture(&mask, 1);
        bindRecord(encoder, record);
    });
}

void GpuContext::extractChannel(Texture& texture, Texture& mask, std::int32_t channel) const {
    const ChannelRecord record{channel};
    dispatch(extractChannelPipeline, texture, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&texture, 0);
        encoder.setTexture(&mask, 1);
        bindRecord(encoder, record);
    });
}

}  // namespace velvik::gpu
