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

void compositeSpan(Texture& source, Texture& destination, Texture* mask, const BlendSetup& setup,
                   const PixelSpan& span) {
    const BlendRow blend = blendRow(setup);
    float values[kRowChunkPixels];
    forEachChunk(span, [&](std::int64_t y, std::int64_t x, std::size_t count) {
        prefetchNextChunk(source, x, y, count);
        prefetchNextChunk(destination, x, y, count);
        if (mask != nullptr)
            prefetchNextChunk(*mask, x, y, count);
        if (mask != nullptr &&
            loadCoverageChunk(pixelAddress(*mask, x, y), count, values) == CoverageKind::Empty) {
            return;
        }
        blend(setup, pixelAddress(source, x, y), pixelAddress(destination, x, y), values, count);
    });
}

bool isRgbaFormat(PixelFormat format) {
    return isColorFormat(format) && !isGreyFormat(format);
}

}  // namespace

bool validateCompositeLayer(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !isColorAt(args, 1) || !sameSize(args, 0, 1))
        return false;
    if (!isRgbaFormat(textureAt(args, 1)->pixelFormat()))
        return false;
    if (!hasRecord<CompositeRecord>(args, 0))
        return false;
    const auto record = args.record<CompositeRecord>(0);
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
    compositeSpan(source, destination, masked ? textureAt(args, 2) : nullptr, setup,
                  clipToTextures(range, {&source, &destination}));
}

}  // namespace velvik::gpu::kernels
