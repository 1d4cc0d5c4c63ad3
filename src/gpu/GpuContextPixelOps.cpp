// The GpuContext operations over the colour and mask kernels. Each binds exactly what its
// kernel expects (textures at their indices, the record at buffer index 0) and runs one
// dispatch over the texture the kernel writes.

#include "gpu/GpuContext.h"
#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu {
namespace {

// The whole record, padding included, goes in as inline bytes, so it must fit in kMaxInlineBytes
// (128); the longest one bound here is ClearRecord at 48.
template <class Record>
void bindRecord(ComputeCommandEncoder& encoder, const Record& record) {
    encoder.setBytes(&record, sizeof record, 0);
}

std::uint32_t raw(ColorMode mode) {
    return static_cast<std::uint32_t>(rawValue(mode));
}

}  // namespace

bool GpuContext::clear(Texture& texture, ColorMode mode, Rgba color) const {
    // Only the colour and mode are set; the padding and reserved words keep their zero defaults,
    // as the record layout requires.
    ClearRecord record;
    record.color = color;
    record.colorMode = raw(mode);
    return dispatch(clearPipeline, texture, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&texture, 0);
        bindRecord(encoder, record);
    });
}

bool GpuContext::drawCheckerboard(Texture& texture, float squareSize) const {
    const CheckerboardRecord record{squareSize};
    return dispatch(checkerboardPipeline, texture, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&texture, 0);
        bindRecord(encoder, record);
    });
}

// Runs no kernel: the pixels come from a callback handed to the device. A format that
// isColorFormat rejects gives null before any texture is made.
TexturePtr GpuContext::makeCheckerboardTexture(const TextureDescriptor& descriptor,
                                               float squareSize) const {
    if (!kernels::isColorFormat(descriptor.format))
        return nullptr;
    // squareSize is captured by value, so the callback stays valid even if it runs after this
    // function has returned.
    return device->makeTextureWrittenOnUse(
        descriptor, [squareSize](const Texture& texture, std::byte* data) {
            kernels::drawCheckerboardBytes(texture, data, squareSize);
        });
}

// Inverts in place: the layer is the only colour texture bound, and texture index 2, which
// invertColorsInto uses for a separate source, stays unbound.
bool GpuContext::invertColors(Texture& layer, ColorMode mode, Texture* selectionMask,
                              Buffer* savedBefore) const {
    InvertRecord record;
    record.colorMode = raw(mode);
    // The flag and the binding at texture index 1 come from the same null test, so the kernel is
    // never told of a mask that is not bound.
    record.selectionFlag = selectionMask != nullptr ? 1 : 0;
    return dispatch(invertPipeline, layer, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&layer, 0);
        if (selectionMask != nullptr)
            encoder.setTexture(selectionMask, 1);
        bindRecord(encoder, record);
        // Index 0 belongs to the record, so the optional buffer goes at index 1, from offset 0;
        // with null nothing is bound there.
        if (savedBefore != nullptr)
            encoder.setBuffer(savedBefore, 0, 1);
    });
}

// Uses the same pipeline and record contents as invertColors; the texture at index 2 is what tells
// the kernel that its source is a separate texture.
bool GpuContext::invertColorsInto(Texture& source, Texture& destination, ColorMode mode,
                                  Texture* selectionMask) const {
    InvertRecord record;
    record.colorMode = raw(mode);
    record.selectionFlag = selectionMask != nullptr ? 1 : 0;
    return dispatch(invertPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        if (selectionMask != nullptr)
            encoder.setTexture(selectionMask, 1);
        encoder.setTexture(&source, 2);
        bindRecord(encoder, record);
    });
}

bool GpuContext::fillMask(Texture& mask, float value) const {
    const MaskValueRecord record{value};
    return dispatch(fillMaskPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        bindRecord(encoder, record);
    });
}

bool GpuContext::invertMask(Texture& mask) const {
    return dispatch(invertMaskPipeline, mask,
                    [&](ComputeCommandEncoder& encoder) { encoder.setTexture(&mask, 0); });
}

// The destination holds the result, so swapping the arguments would change which texture is
// overwritten.
bool GpuContext::intersectMasks(Texture& destination, Texture& other) const {
    return dispatch(intersectMasksPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        encoder.setTexture(&other, 1);
    });
}

bool GpuContext::addMasks(Texture& destination, Texture& other) const {
    return dispatch(addMasksPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        encoder.setTexture(&other, 1);
    });
}

bool GpuContext::subtractMasks(Texture& destination, Texture& other) const {
    return dispatch(subtractMasksPipeline, destination, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&destination, 0);
        encoder.setTexture(&other, 1);
    });
}

// The selection is required here, unlike in invertColors, so the record needs no flag for its
// presence.
bool GpuContext::fillMaskWithSelection(Texture& mask, Texture& selectionMask, float value) const {
    const MaskValueRecord record{value};
    return dispatch(fillMaskWithSelectionPipeline, mask, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&mask, 0);
        encoder.setTexture(&selectionMask, 1);
        bindRecord(encoder, record);
    });
}

bool GpuContext::applyLayerMask(Texture& layer, Texture& mask, ColorMode mode) const {
    const ColorModeRecord record{raw(mode)};
    return dispatch(applyLayerMaskPipeline, layer, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&layer, 0);
        encoder.setTexture(&mask, 1);
        bindRecord(encoder, record);
    });
}

bool GpuContext::extractAlpha(Texture& layer, Texture& mask, ColorMode mode) const {
    const ColorModeRecord record{raw(mode)};
    // dispatch is given the layer as its grid texture, so the mask's change has to be announced by
    // hand, before the kernel can write to it.
    mask.willChange();
    const bool ran = dispatch(extractAlphaPipeline, layer, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&layer, 0);
        encoder.setTexture(&mask, 1);
        bindRecord(encoder, record);
    });
    // The kernel writes the mask, not its grid.
    if (ran)
        mask.markChanged();
    return ran;
}

// Keeps the order of extractAlpha: willChange, dispatch, then markChanged only on success, since a
// dispatch that fails validation writes nothing.
bool GpuContext::extractChannel(Texture& texture, Texture& mask, std::int32_t channel) const {
    const ChannelRecord record{channel};
    mask.willChange();
    const bool ran = dispatch(extractChannelPipeline, texture, [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(&texture, 0);
        encoder.setTexture(&mask, 1);
        bindRecord(encoder, record);
    });
    // The kernel writes the mask, not its grid.
    if (ran)
        mask.markChanged();
    return ran;
}

}  // namespace velvik::gpu
