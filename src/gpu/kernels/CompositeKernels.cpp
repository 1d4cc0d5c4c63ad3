// compositeLayer: one layer (or folder temporary) blended into the composite with its blend
// mode (BlendFormulas.h), the source first scaled by opacity and, with the mask flag set, by
// the mask value. Alpha is as + ab (1 - as).

#include <cstddef>
#include <cstdint>

#include "gpu/ColorModes.h"
#include "gpu/KernelRecords.h"
#include "gpu/kernels/BlendRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/CoverageRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {
namespace {

// Destination pixel (x, y) blends the source (and mask) pixel (x + dx, y + dy).
void compositeSpan(Texture& source, Texture& destination, Texture* mask, const BlendSetup& setup,
                   const PixelSpan& span, std::int64_t dx, std::int64_t dy) {
    const BlendRow blend = blendRow(setup);
    float values[kRowChunkPixels];
    forEachChunk(span, [&](std::int64_t y, std::int64_t x, std::size_t count) {
        prefetchNextChunk(source, x + dx, y + dy, count);
        prefetchNextChunk(destination, x, y, count);
        if (mask != nullptr)
            prefetchNextChunk(*mask, x + dx, y + dy, count);
        if (mask != nullptr && loadCoverageChunk(pixelAddress(*mask, x + dx, y + dy), count,
                                                 values) == CoverageKind::Empty) {
            return;
        }
        blend(setup, pixelAddress(source, x + dx, y + dy), pixelAddress(destination, x, y), values,
              count);
    });
}

// Whether the source, at the record's offset, covers the destination.
bool sourceCovers(const KernelArgs& args, const CompositeRecord& record) {
    const Texture* source = textureAt(args, 0);
    const Texture* destination = textureAt(args, 1);
    return record.sourceX >= 0 && record.sourceY >= 0 &&
           record.sourceX + destination->width() <= source->width() &&
           record.sourceY + destination->height() <= source->height();
}

bool isRgbaFormat(PixelFormat format) {
    return isColorFormat(format) && !isGreyFormat(format);
}

}  // namespace

bool validateCompositeLayer(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !isColorAt(args, 1))
        return false;
    if (!isRgbaFormat(textureAt(args, 1)->pixelFormat()))
        return false;
    if (!hasRecord<CompositeRecord>(args, 0))
        return false;
    const auto record = args.record<CompositeRecord>(0);
    if (record.cropped > 1)
        return false;
    if (record.cropped == 0 ? !sameSize(args, 0, 1) || record.sourceX != 0 || record.sourceY != 0
                            : !sourceCovers(args, record)) {
        return false;
    }
    if (!blendModeFromRaw(record.blendMode) || !isColorModeValue(record.sourceColorMode)) {
        return false;
    }
    if (record.maskFlag > 1)
        return false;
    // With the flag 0 a 1 x 1 stand-in mask is bound and ignored.
    return record.maskFlag == 0 || (isMaskAt(args, 2) && sameSize(args, 0, 2));
}

void compositeLayer(const KernelArgs& args, const GridRange& range) {
    const auto record = args.record<CompositeRecord>(0);
    const float opacity = clampUnit(record.opacity);
    if (opacity == 0.0f)
        return;  // the destination stays exactly as it was
    const bool masked = record.maskFlag == 1;
    Texture& source = *textureAt(args, 0);
    Texture& destination = *textureAt(args, 1);
    BlendSetup setup;
    setup.source = source.pixelFormat();
    setup.destination = destination.pixelFormat();
    setup.mode = static_cast<BlendMode>(record.blendMode);
    setup.coverage = masked ? BlendCoverage::Masked
                            : (opacity == 1.0f ? BlendCoverage::Full : BlendCoverage::Opacity);
    setup.opacity = opacity;
    // The offsets keep the source inside (the validator checked that it covers the
    // destination), so the span is clipped to the destination alone when cropped.
    const PixelSpan span = record.cropped == 1 ? clipToTextures(range, {&destination})
                                               : clipToTextures(range, {&source, &destination});
    compositeSpan(source, destination, masked ? textureAt(args, 2) : nullptr, setup, span,
                  record.sourceX, record.sourceY);
}

}  // namespace velvik::gpu::kernels
