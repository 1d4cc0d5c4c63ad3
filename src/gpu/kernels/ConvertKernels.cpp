// convertTexture: a texture rewritten in another layout or depth, pixel for pixel.
//
// Layout comes from the two textures' formats, so every pair of colour modes converts (grey
// and RGB, 8 and 16 bits), as do the display formats used for imports and the magic wand's
// sample copy. Values pass through 32-bit floats and are rounded to nearest on the way in:
// 8-bit v becomes v / 255, which 16-bit unorm (v x 257) and half float (11 significant bits)
// both hold closely enough that converting back gives v again.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/ConvertRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {

bool validateConvertTexture(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !isColorAt(args, 1) || !sameSize(args, 0, 1))
        return false;
    if (!hasRecord<ConversionRecord>(args, 0))
        return false;
    const auto record = args.record<ConversionRecord>(0);
    return isColorModeValue(record.sourceColorMode) &&
           isColorModeValue(record.destinationColorMode);
}

void convertTexture(const KernelArgs& args, const GridRange& range) {
    Texture& source = *textureAt(args, 0);
    Texture& destination = *textureAt(args, 1);
    const PixelSpan span = clipToTextures(range, {&source, &destination});
    if (span.empty())
        return;

    if (source.pixelFormat() == destination.pixelFormat()) {
        if (&source == &destination)
            return;
        const std::size_t bytes =
            static_cast<std::size_t>(span.x1 - span.x0) * source.bytesPerPixel();
        for (std::int64_t y = span.y0; y < span.y1; ++y) {
            std::memcpy(pixelAddress(destination, span.x0, y), pixelAddress(source, span.x0, y),
                        bytes);
        }
        return;
    }

    const bool streaming = destination.byteSize() >= kStreamingWriteBytes;
    if (const ConvertRow fast =
            convertRow(source.pixelFormat(), destination.pixelFormat(), streaming)) {
        const auto width = static_cast<std::size_t>(span.x1 - span.x0);
        for (std::int64_t y = span.y0; y < span.y1; ++y)
            fast(pixelAddress(source, span.x0, y), pixelAddress(destination, span.x0, y), width);
        return;
    }

    const ColorRowFunctions in = colorRowFunctions(source.pixelFormat());
    const ColorRowFunctions out = colorRowFunctions(destination.pixelFormat());
    // Grey stores keep channel 0, so colour going to grey puts its luma there first.
    const bool toGrey =
        isGreyFormat(destination.pixelFormat()) && !isGreyFormat(source.pixelFormat());
    float rgba[4 * kRowChunkPixels];
    forEachChunk(span, [&](std::int64_t y, std::int64_t x, std::size_t count) {
        in.load(pixelAddress(source, x, y), count, rgba);
        if (toGrey) {
            for (std::size_t i = 0; i < count; ++i) {
                rgba[4 * i] = luma(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
            }
        }
        out.store(rgba, count, pixelAddress(destination, x, y));
    });
}

}  // namespace velvik::gpu::kernels
