// convertTexture: a texture rewritten in another layout or depth, pixel for pixel.
//
// Layout comes from the two textures' formats, so every pair of colour modes converts (grey
// and RGB, 8 and 16 bits), as do the display formats used for imports and the magic wand's
// sample copy. Values pass through 32-bit floats and are rounded to nearest on the way in:
// 8-bit v becomes v / 255, which 16-bit unorm (v x 257) and half float (11 significant bits)
// both hold closely enough that converting back gives v again.

#include <algorithm>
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

void convertPixels(PixelFormat from, PixelFormat to, const std::byte* source,
                   std::byte* destination, std::size_t count, bool streaming) {
    if (from == to) {
        if (source != destination)
            std::memcpy(destination, source, count * bytesPerPixel(from));
        return;
    }
    if (const ConvertRow fast = convertRow(from, to, streaming))
        return fast(source, destination, count);
    const ColorRowFunctions in = colorRowFunctions(from);
    const ColorRowFunctions out = colorRowFunctions(to);
    // Grey stores keep channel 0, so colour going to grey puts its luma there first.
    const bool toGrey = isGreyFormat(to) && !isGreyFormat(from);
    const std::size_t inBytes = bytesPerPixel(from), outBytes = bytesPerPixel(to);
    float rgba[4 * kRowChunkPixels];
    for (std::size_t x = 0; x < count; x += kRowChunkPixels) {
        const std::size_t chunk = std::min(kRowChunkPixels, count - x);
        in.load(source + x * inBytes, chunk, rgba);
        if (toGrey) {
            for (std::size_t i = 0; i < chunk; ++i)
                rgba[4 * i] = luma(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
        }
        out.store(rgba, chunk, destination + x * outBytes);
    }
}

void convertTexture(const KernelArgs& args, const GridRange& range) {
    Texture& source = *textureAt(args, 0);
    Texture& destination = *textureAt(args, 1);
    const PixelSpan span = clipToTextures(range, {&source, &destination});
    if (span.empty() || &source == &destination)
        return;
    const bool streaming = destination.byteSize() >= kStreamingWriteBytes;
    const auto width = static_cast<std::size_t>(span.x1 - span.x0);
    for (std::int64_t y = span.y0; y < span.y1; ++y) {
        convertPixels(source.pixelFormat(), destination.pixelFormat(),
                      pixelAddress(source, span.x0, y), pixelAddress(destination, span.x0, y),
                      width, streaming);
    }
}

}  // namespace velvik::gpu::kernels
