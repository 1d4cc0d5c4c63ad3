/*
 * Changes the canvas size either by moving the old image within a new frame or by resampling it.
 * Each command checks the size, builds transfer functions that fill a new texture from an old one,
 * and leaves allocation, swapping and undo recording to changeCanvas. Placement is worked out per
 * axis, so width and height can grow and shrink independently.
 */
#include "commands/CanvasSizeCommands.h"

#include <algorithm>

#include "commands/CanvasChangeCommand.h"
#include "commands/CanvasSizeOperation.h"
#include "commands/LayerTextures.h"
#include "engine/BlitPass.h"
#include "engine/Document.h"

namespace velvik {
namespace {

// Where the old image goes along one axis of a canvas resize.
struct AxisPlacement {
    // At most one of the two origins is above 0: the source origin when the old image is cut at
    // its start, the destination origin when space is added there.
    std::int64_t sourceOrigin = 0;
    std::int64_t destinationOrigin = 0;
    std::int64_t extent = 0;  // pixels copied; the smaller of the two sizes
};

// Centred, 200 -> 150 gives offset -25: source 25, destination 0, extent min(175, 150) = 150.
// Centred, 150 -> 200 gives offset 25: source 0, destination 25, extent min(150, 175) = 150.
AxisPlacement placeAxis(std::int64_t oldSize, std::int64_t newSize, std::int64_t anchor) {
    const std::int64_t difference = newSize - oldSize;
    const std::int64_t offset = anchor == -1 ? 0 : anchor == 1 ? difference : difference / 2;
    AxisPlacement placement;
    placement.sourceOrigin = std::max<std::int64_t>(0, -offset);
    placement.destinationOrigin = std::max<std::int64_t>(0, offset);
    placement.extent =
        std::min(oldSize - placement.sourceOrigin, newSize - placement.destinationOrigin);
    return placement;
}

// Both commands test each side with this before calling changeCanvas, which expects sizes within
// the range.
bool validSide(std::int64_t side) {
    return side >= 1 && side <= gpu::kMaxTextureDimension;
}

// The maker holds references to document and context, so it must be called while both live;
// changeCanvas calls it before returning. The operation gets only a weak pointer to the document.
CanvasChangeOperationMaker canvasSizeOperation(Document& document, const gpu::GpuContext& context) {
    return [&document, &context](CanvasChangeRecord record) {
        return std::make_unique<CanvasSizeOperation>(document.weak_from_this(), std::move(record),
                                                     context);
    };
}

// The record carries the source size and the method, while the destination is passed to dispatch.
// The slot numbers and record layout have to match what the kernel reads.
bool resample(gpu::Texture& source, gpu::Texture& destination, gpu::ResampleMethod method,
              const gpu::GpuContext& context) {
    const gpu::ResampleRecord record{static_cast<std::uint32_t>(source.width()),
                                     static_cast<std::uint32_t>(source.height()),
                                     static_cast<std::int32_t>(method), 0};
    return context.dispatch(context.resampleTexturePipeline, destination,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&source, 0);
                                encoder.setTexture(&destination, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

}  // namespace

bool resizeCanvas(Document& document, std::int64_t width, std::int64_t height,
                  std::int64_t horizontalAnchor, std::int64_t verticalAnchor,
                  const gpu::GpuContext& context, QString* failureMessage) {
    // Refused and unchanged sizes return false without writing failureMessage, so a caller cannot
    // count on a message with every false.
    if (!validSide(width) || !validSide(height))
        return false;
    if (width == document.canvasWidth() && height == document.canvasHeight())
        return false;

    const AxisPlacement horizontal = placeAxis(document.canvasWidth(), width, horizontalAnchor);
    const AxisPlacement vertical = placeAxis(document.canvasHeight(), height, verticalAnchor);
    const auto place = [=, &context](gpu::Texture& source, gpu::Texture& destination) {
        // No overlap counts as success with nothing to copy; returning false would report a failed
        // transfer.
        if (horizontal.extent < 1 || vertical.extent < 1)
            return true;
        return runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
            blit.copyTexture(&source, {horizontal.sourceOrigin, vertical.sourceOrigin},
                             {horizontal.extent, vertical.extent}, &destination,
                             {horizontal.destinationOrigin, vertical.destinationOrigin});
        });
    };
    // New layer textures start transparent; masks show everything the old image does not
    // cover.
    const TextureTransfer placeMask = [&](gpu::Texture& source, gpu::Texture& destination) {
        // The fill must precede the copy, which then overwrites just the overlap. Growing 100 ->
        // 103 centred copies to columns 1 to 100 and leaves columns 0, 101 and 102 at 1.0.
        return fillMaskTexture(destination, 1.0f, context) && place(source, destination);
    };
    // A canvas no larger than the old one along either axis is covered by the old image.
    const TransferCoverage coverage = horizontal.extent == width && vertical.extent == height
                                          ? TransferCoverage::whole
                                          : TransferCoverage::part;
    // One growing axis is enough for partial coverage: 200 x 100 -> 150 x 120 has extents 150 and
    // 100, and 100 falls short of 120.
    return changeCanvas(document, width, height, place, coverage, placeMask,
                        canvasSizeOperation(document, context), context, failureMessage);
}

bool resizeImage(Document& document, std::int64_t width, std::int64_t height,
                 gpu::ResampleMethod method, const gpu::GpuContext& context,
                 QString* failureMessage) {
    if (!validSide(width) || !validSide(height))
        return false;
    if (width == document.canvasWidth() && height == document.canvasHeight())
        return false;

    // The kernel writes every destination pixel, so new masks need no fill first.
    const TextureTransfer scale = [&](gpu::Texture& source, gpu::Texture& destination) {
        return resample(source, destination, method, context);
    };
    // The same transfer serves layers and masks, and coverage is whole even when the canvas grows,
    // as scaling leaves no uncovered border.
    return changeCanvas(document, width, height, scale, TransferCoverage::whole, scale,
                        canvasSizeOperation(document, context), context, failureMessage);
}

}  // namespace velvik
