// Kernels that move values between a layer and a mask: applyLayerMask, extractAlpha and
// extractChannel.

#include <cstddef>
#include <cstdint>

#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/CoverageRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {
namespace {

bool layerAndMask(const KernelArgs& args) {
    return isColorAt(args, 0) && isMaskAt(args, 1) && sameSize(args, 0, 1);
}

// Reads the colour view of texture 0 chunk by chunk and writes pick(rgba, count, values)
// into mask 1.
template <class Pick>
void writeMaskFromLayer(const KernelArgs& args, const GridRange& range, Pick pick) {
    Texture& layer = *textureAt(args, 0);
    Texture& mask = *textureAt(args, 1);
    const ColorRowFunctions io = colorRowFunctions(layer.pixelFormat());
    float rgba[4 * kRowChunkPixels];
    float values[kRowChunkPixels];
    forEachChunk(clipToTextures(range, {&layer, &mask}),
                 [&](std::int64_t y, std::int64_t x, std::size_t count) {
                     io.load(pixelAddress(layer, x, y), count, rgba);
                     pick(rgba, count, values);
                     for (std::size_t i = 0; i < count; ++i)
                         values[i] = clampUnit(values[i]);
                     storeCoverageRow(values, count, pixelAddress(mask, x, y));
                 });
}

}  // namespace

// ---- applyLayerMask ----

bool validateApplyLayerMask(const KernelArgs& args) {
    return layerAndMask(args) && hasRecord<ColorModeRecord>(args, 0) &&
           isColorModeValue(args.record<ColorModeRecord>(0).colorMode);
}

// Alpha times the mask with the unpremultiplied colour unchanged: in premultiplied terms
// every channel is scaled by the mask value. Chunks where the mask is all 1 are left alone.
void applyLayerMask(const KernelArgs& args, const GridRange& range) {
    Texture& layer = *textureAt(args, 0);
    Texture& mask = *textureAt(args, 1);
    const ScaleByCoverageRow scaleRow = scaleByCoverageRow(layer.pixelFormat());
    float coverage[kRowChunkPixels];
    forEachChunk(clipToTextures(range, {&layer, &mask}), [&](std::int64_t y, std::int64_t x,
                                                             std::size_t count) {
        prefetchNextChunk(mask, x, y, count);
        prefetchNextChunk(layer, x, y, count);
        if (loadCoverageChunk(pixelAddress(mask, x, y), count, coverage) == CoverageKind::Full) {
            return;
        }
        scaleRow(pixelAddress(layer, x, y), coverage, count);
    });
}

// ---- extractAlpha ----

bool validateExtractAlpha(const KernelArgs& args) {
    return layerAndMask(args) && hasRecord<ColorModeRecord>(args, 0) &&
           isColorModeValue(args.record<ColorModeRecord>(0).colorMode);
}

// The colour view puts alpha in channel 3 for grey layers too.
void extractAlpha(const KernelArgs& args, const GridRange& range) {
    writeMaskFromLayer(args, range, [](const float* rgba, std::size_t count, float* values) {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = rgba[4 * i + 3];
    });
}

// ---- extractChannel ----

bool validateExtractChannel(const KernelArgs& args) {
    return layerAndMask(args) && hasRecord<ChannelRecord>(args, 0) &&
           args.record<ChannelRecord>(0).channel >= 0;
}

// Channels 0, 1, 2 give red, green, blue as stored, that is premultiplied: the channel as it
// shows over nothing, so transparent pixels give 0 (unselected) and a half-covered pixel
// half its colour. Index 3 and above (the composite row of the channel list) give the luma
// of the same values.
void extractChannel(const KernelArgs& args, const GridRange& range) {
    const std::int32_t channel = args.record<ChannelRecord>(0).channel;
    if (channel <= 2) {
        writeMaskFromLayer(args, range,
                           [channel](const float* rgba, std::size_t count, float* values) {
                               for (std::size_t i = 0; i < count; ++i) {
                                   values[i] = rgba[4 * i + channel];
                               }
                           });
        return;
    }
    writeMaskFromLayer(args, range, [](const float* rgba, std::size_t count, float* values) {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = luma(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
        }
    });
}

}  // namespace velvik::gpu::kernels
