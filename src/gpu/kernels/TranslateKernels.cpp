/*
 * Copies pixels by a whole-pixel offset, or cuts a masked rectangle out of a layer, writing zero
 * wherever the source has no pixel. Both jobs clip the grid range to the written texture, work out
 * once which columns have a source, then handle each row as a zeroed left part, a middle and a
 * zeroed right part. The mask and layer translations share one byte copy and differ in their
 * validators. The kernels use textures and records unchecked, so the matching validator has to
 * have passed first.
 */
#include "gpu/kernels/TranslateKernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/MaskRows.h"

namespace velvik::gpu::kernels {
namespace {

// Clears columns [x0, x1) of row y. Callers pass possibly empty margins without testing them; the
// early return also keeps a negative width from becoming a huge size_t.
void zeroBytes(Texture& texture, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (x0 >= x1)
        return;
    const std::size_t bpp = texture.bytesPerPixel();
    std::memset(texture.deviceRow(y) + static_cast<std::size_t>(x0) * bpp, 0,
                static_cast<std::size_t>(x1 - x0) * bpp);
}

// Destination pixel (x, y) takes the source bytes at (x - dx, y - dy), or zero bytes. A large
// destination (a move's commit into a fresh layer) is written with non-temporal stores: its
// lines are not read in first, and nothing reads them again soon.
void translateBytes(const KernelArgs& args, const GridRange& range) {
    Texture& destination = *args.textures[0];
    const Texture& source = *args.textures[1];
    const PixelBlock block = clipToTexture(range, destination);
    if (block.empty())
        return;
    const auto offset = args.record<OffsetRecord>(0);
    const std::int64_t dx = offset.dx;
    const std::int64_t dy = offset.dy;
    const std::size_t bpp = destination.bytesPerPixel();
    // Destination columns whose source column lies inside the source.
    const std::int64_t in0 = std::clamp(dx, block.x0, block.x1);
    // Using in0 as the lower bound keeps in1 >= in0, so the byte count below cannot go negative.
    // With columns 0 to 100, dx = 30 and a source 50 wide, in0 = 30 and in1 = 80; with dx = -20
    // they are 0 and 30.
    const std::int64_t in1 = std::clamp(dx + source.width(), in0, block.x1);
    // Decided by the size of the whole texture, so a small block of a large destination is
    // streamed too.
    const bool streamed = destination.byteSize() >= kStreamingWriteBytes;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::int64_t sy = y - dy;
        if (sy < 0 || sy >= source.height() || in0 == in1) {
            zeroBytes(destination, y, block.x0, block.x1);
            continue;
        }
        zeroBytes(destination, y, block.x0, in0);
        std::byte* to = destination.deviceRow(y) + static_cast<std::size_t>(in0) * bpp;
        // in0 - dx is never negative here: in0 is below dx only when dx lies past the block, and
        // then in0 == in1 has already skipped the row.
        const std::byte* from = source.deviceRow(sy) + static_cast<std::size_t>(in0 - dx) * bpp;
        const auto bytes = static_cast<std::size_t>(in1 - in0) * bpp;
        if (streamed)
            streamBytesUnfenced(to, from, bytes);
        else
            std::memcpy(to, from, bytes);
        zeroBytes(destination, y, in1, block.x1);
    }
    // Non-temporal stores are weakly ordered, so they are completed once after the last row,
    // before the kernel returns.
    if (streamed)
        finishStreamedWrites();
}

// The textures must differ because rows are written while others are still to be read, and the
// formats must match because bytes are copied unconverted.
bool translatable(const Texture* destination, const Texture* source) {
    return destination != nullptr && source != nullptr && destination != source &&
           destination->pixelFormat() == source->pixelFormat();
}

}  // namespace

void translateMask(const KernelArgs& args, const GridRange& range) {
    translateBytes(args, range);
}

bool validateTranslateMask(const KernelArgs& args) {
    const Texture* destination = boundTexture(args, 0);
    return isMaskTexture(destination) && translatable(destination, boundTexture(args, 1)) &&
           recordBound<OffsetRecord>(args, 0);
}

void translateLayerPixels(const KernelArgs& args, const GridRange& range) {
    translateBytes(args, range);
}

bool validateTranslateLayerPixels(const KernelArgs& args) {
    return translatable(boundTexture(args, 0), boundTexture(args, 1)) &&
           recordBound<OffsetRecord>(args, 0) && recordBound<ColorModeRecord>(args, 1);
}

// Output pixel (x, y) is layer pixel (originX + x, originY + y) times the mask's coverage there.
// The origin is added, whereas a translation subtracts its offset.
void extractMaskedPixels(const KernelArgs& args, const GridRange& range) {
    const Texture& layer = *args.textures[0];
    const Texture& mask = *args.textures[1];
    Texture& output = *args.textures[2];
    const PixelBlock block = clipToTexture(range, output);
    if (block.empty())
        return;
    const auto record = args.record<ExtractRecord>(0);
    const std::int64_t ox = record.originX;
    const std::int64_t oy = record.originY;
    const std::int64_t canvasWidth = std::min(layer.width(), mask.width());
    const std::int64_t canvasHeight = std::min(layer.height(), mask.height());
    const PixelFormat format = layer.pixelFormat();
    const std::size_t bpp = layer.bytesPerPixel();
    // Output columns whose canvas column lies on both the layer and the mask.
    const std::int64_t in0 = std::clamp(-ox, block.x0, block.x1);
    // With ox = -10, a canvas 100 wide and output columns 0 to 200, in0 = 10 and in1 = 110, which
    // read canvas columns 0 to 99.
    const std::int64_t in1 = std::clamp(canvasWidth - ox, in0, block.x1);
    std::array<float, 4 * kRowChunkPixels> pixels;
    std::array<float, kRowChunkPixels> coverage;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::int64_t cy = oy + y;
        if (cy < 0 || cy >= canvasHeight || in0 == in1) {
            zeroBytes(output, y, block.x0, block.x1);
            continue;
        }
        zeroBytes(output, y, block.x0, in0);
        // Chunks keep the float buffers at a fixed size on the stack; the last one may be shorter.
        for (std::int64_t x = in0; x < in1; x += kRowChunkPixels) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, in1 - x));
            const auto cx = static_cast<std::size_t>(ox + x);
            loadRowFloat4(format, layer.deviceRow(cy) + cx * bpp, n, pixels.data());
            loadMaskRow(mask.deviceRow(cy) + 2 * cx, n, coverage.data());
            for (std::size_t k = 0; k < n; ++k) {
                const float m = coverage[k];
                // Coverage is limited to [0, 1], and all four channels take the same factor, so
                // premultiplied pixels stay premultiplied.
                const float s = m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;  // NaN -> 0
                for (std::size_t c = 0; c < 4; ++c)
                    pixels[4 * k + c] *= s;
            }
            storeRowFloat4(format, pixels.data(), n,
                           output.deviceRow(y) + static_cast<std::size_t>(x) * bpp);
        }
        zeroBytes(output, y, in1, block.x1);
    }
}

// Layer and mask sizes may differ, since the kernel reads just their common area.
bool validateExtractMaskedPixels(const KernelArgs& args) {
    const Texture* layer = boundTexture(args, 0);
    const Texture* mask = boundTexture(args, 1);
    const Texture* output = boundTexture(args, 2);
    return layer != nullptr && isMaskTexture(mask) && output != nullptr && output != layer &&
           output != mask && output->pixelFormat() == layer->pixelFormat() &&
           recordBound<ExtractRecord>(args, 0);
}

}  // namespace velvik::gpu::kernels
