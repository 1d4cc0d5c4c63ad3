#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "gpu/ColorModes.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/Geometry.h"
#include "gpu/KernelRecords.h"
#include "gpu/Library.h"
#include "gpu/WandScratch.h"

namespace velvik::gpu {

// A polygon vertex as passed to fillPolygonMask (8 bytes, x then y).
struct PolygonPoint {
    float x = 0;
    float y = 0;
};

// The one GPU context of the process: the device, its command queue, the kernel library and
// one compute pipeline per kernel, plus the synchronous operations that wrap the kernels.
//
// Every operation follows one convention: a new command buffer and one encoder, 16x16
// threadgroups covering the grid texture, commit and wait. When no command buffer or encoder
// can be had, the operation does nothing (operations with a result return none). Operations
// take textures, never the model's wrappers, and change only the textures they name.
//
// Creation is all-or-nothing: an unusable device, queue, library or kernel stops the program
// with a fixed message on standard error.
class GpuContext {
public:
    // The process-wide context, created on first use (safe under concurrent first use).
    static GpuContext& shared();

    // Builds a context from the given parts, stopping the program as shared() would when one
    // is unusable (a null device, queue or library, a missing function). For tests.
    static std::unique_ptr<GpuContext> create(std::shared_ptr<Device> device,
                                              std::shared_ptr<CommandQueue> commandQueue,
                                              std::shared_ptr<Library> library);

    // The kernel of every pipeline field, in field order (the order creation builds them).
    static constexpr std::array<std::string_view, 37> kPipelineKernelNames = {
        "compositeLayer",
        "clearTexture",
        "brushStroke",
        "drawCheckerboard",
        "invertColors",
        "fillMask",
        "invertMask",
        "fillRectMask",
        "fillWithSelection",
        "fillMaskWithSelection",
        "fillEllipseMask",
        "intersectMasks",
        "addMasks",
        "subtractMasks",
        "unionMasks",
        "magicWandNonContiguous",
        "magicWandEligibility",
        "magicWandAntialias",
        "levelsAdjust",
        "convertTexture",
        "translateMask",
        "selectionBoundingRect",
        "fillPolygonMask",
        "extractMaskedPixels",
        "layerContentBoundingRect",
        "translateLayerPixels",
        "scaleLayerRegion",
        "rotateLayerPixels",
        "affineTransformLayerPixels",
        "applyLayerMask",
        "extractAlpha",
        "extractChannel",
        "resampleTexture",
        "checkEdgeUniformity",
        "trimBoundingRect",
        "magicWandCellsToMask",
        "magicWandColorRanks",
    };

    static ComputePipelinePtr makeComputePipeline(Device& device, const Library& library,
                                                  std::string_view name);
    static RenderPipelinePtr makeRenderPipeline(Device& device, const Library& library,
                                                std::string_view vertexFunctionName,
                                                std::string_view fragmentFunctionName,
                                                bool blendingEnabled);

    // Fields in declaration order; set once by creation.
    const std::shared_ptr<Device> device;
    const std::shared_ptr<CommandQueue> commandQueue;
    const std::shared_ptr<Library> library;
    const ComputePipelinePtr compositingPipeline;
    const ComputePipelinePtr clearPipeline;
    const ComputePipelinePtr brushPipeline;
    const ComputePipelinePtr checkerboardPipeline;
    const ComputePipelinePtr invertPipeline;
    const ComputePipelinePtr fillMaskPipeline;
    const ComputePipelinePtr invertMaskPipeline;
    const ComputePipelinePtr fillRectMaskPipeline;
    const ComputePipelinePtr fillWithSelectionPipeline;
    const ComputePipelinePtr fillMaskWithSelectionPipeline;
    const ComputePipelinePtr fillEllipseMaskPipeline;
    const ComputePipelinePtr intersectMasksPipeline;
    const ComputePipelinePtr addMasksPipeline;
    const ComputePipelinePtr subtractMasksPipeline;
    const ComputePipelinePtr unionMasksPipeline;
    const ComputePipelinePtr magicWandNonContiguousPipeline;
    const ComputePipelinePtr magicWandEligibilityPipeline;
    const ComputePipelinePtr magicWandAntialiasPipeline;
    const ComputePipelinePtr levelsPipeline;
    const ComputePipelinePtr convertTexturePipeline;
    const ComputePipelinePtr translateMaskPipeline;
    const ComputePipelinePtr selectionBoundingRectPipeline;
    const ComputePipelinePtr fillPolygonMaskPipeline;
    const ComputePipelinePtr extractMaskedPixelsPipeline;
    const ComputePipelinePtr layerContentBoundingRectPipeline;
    const ComputePipelinePtr translateLayerPixelsPipeline;
    const ComputePipelinePtr scaleLayerRegionPipeline;
    const ComputePipelinePtr rotateLayerPixelsPipeline;
    const ComputePipelinePtr affineTransformLayerPixelsPipeline;
    const ComputePipelinePtr applyLayerMaskPipeline;
    const ComputePipelinePtr extractAlphaPipeline;
    const ComputePipelinePtr extractChannelPipeline;
    const ComputePipelinePtr resampleTexturePipeline;
    const ComputePipelinePtr checkEdgeUniformityPipeline;
    const ComputePipelinePtr trimBoundingRectPipeline;
    const ComputePipelinePtr magicWandCellsToMaskPipeline;
    const ComputePipelinePtr magicWandColorRanksPipeline;

    // One synchronous dispatch by the convention: bind() sets textures, bytes and buffers on
    // the encoder (the pipeline is already set), then 16x16 threadgroups over gridTexture,
    // commit, wait. False when no command buffer or encoder could be had. Used by the
    // wrappers below and by the code that dispatches kernels inline (fill, copy, conversion,
    // the tools, the Levels window).
    bool dispatch(const ComputePipelinePtr& pipeline, const Texture& gridTexture,
                  const std::function<void(ComputeCommandEncoder&)>& bind) const;

    // A whole-texture blit copy between textures of equal size and format, committed and
    // waited for. False when it could not run.
    bool copyTexture(Texture& source, Texture& destination) const;

    // ---- kernel wrappers ----
    // Each runs one operation synchronously and reports whether it ran: false when a command
    // buffer, an encoder, a scratch texture or buffer could not be had or the work was
    // refused, and then the target holds what it held before (the device skips the work of a
    // failed command buffer).
    bool clear(Texture& texture, ColorMode mode, Rgba color) const;
    bool drawCheckerboard(Texture& texture, float squareSize) const;
    // A new texture (see Device::makeTexture) that holds what drawCheckerboard draws, drawn on
    // first use: until something reaches its bytes it takes no memory. Null when the device
    // refuses the texture or its format is not a colour format.
    TexturePtr makeCheckerboardTexture(const TextureDescriptor& descriptor, float squareSize) const;
    // With savedBefore (a device buffer of at least the layer's byteSize), the layer's bytes
    // as they were are copied into it in the same pass, every pixel, selected or not.
    bool invertColors(Texture& layer, ColorMode mode, Texture* selectionMask,
                      Buffer* savedBefore = nullptr) const;
    // Writes source inverted into destination (of the same size and format), in one pass:
    // within the selection destination gets source's pixels inverted, elsewhere source's pixels
    // as they are, so that every byte of destination is written and it may start with any.
    // source is only read.
    bool invertColorsInto(Texture& source, Texture& destination, ColorMode mode,
                          Texture* selectionMask) const;
    bool fillMask(Texture& mask, float value) const;
    bool invertMask(Texture& mask) const;
    bool intersectMasks(Texture& destination, Texture& other) const;
    bool addMasks(Texture& destination, Texture& other) const;
    bool subtractMasks(Texture& destination, Texture& other) const;
    bool fillMaskWithSelection(Texture& mask, Texture& selectionMask, float value) const;
    std::optional<PixelRect> selectionBoundingRect(Texture& mask) const;
    bool magicWandAntialias(Texture& mask) const;
    bool fillPolygonMask(Texture& mask, std::span<const PolygonPoint> points) const;
    std::optional<PixelRect> layerContentBoundingRect(Texture& texture, ColorMode mode,
                                                      bool isLayerMask) const;
    bool resampleTexture(Texture& source, Texture& destination, ResampleMethod method) const;
    bool applyLayerMask(Texture& layer, Texture& mask, ColorMode mode) const;
    bool extractAlpha(Texture& layer, Texture& mask, ColorMode mode) const;
    bool extractChannel(Texture& texture, Texture& mask, std::int32_t channel) const;

    // The contiguous magic wand: the target mask becomes 1 on the 4-connected region of
    // pixels within tolerance of seedColor that contains the seed, 0 elsewhere. A seed
    // outside the sample changes nothing (and is no failure).
    bool magicWandContiguous(Texture& sample, Texture& mask, std::int64_t seedX, std::int64_t seedY,
                             Rgba seedColor, float tolerance) const;
    // The same with the working memory of scratch, reused across the runs of a gesture, and
    // with the result antialiased on the way when antialias is set (the same mask as
    // magicWandAntialias applied afterwards, in one pass).
    bool magicWandContiguous(Texture& sample, Texture& mask, std::int64_t seedX, std::int64_t seedY,
                             Rgba seedColor, float tolerance, bool antialias,
                             WandScratch& scratch) const;
    // magicWandAntialias with its copy of the mask kept in scratch.
    bool magicWandAntialias(Texture& mask, WandScratch& scratch) const;
    // The wand's sample at a reduced level, for a preview at the resolution a view shows:
    // each pixel of level (of ceil(width / 2^levelIndex) x ceil(height / 2^levelIndex) pixels
    // and the sample's format) becomes the sample's pixel at the centre of the square of
    // 2^levelIndex pixels it stands for (clamped to the sample's last row and column), so the
    // colour test decides there exactly as on the sample. False when the sizes or formats do
    // not agree or the work could not run. A selection mask (R16Float) is taken to a level
    // the same way, so that a region found at the level combines with it pixel for pixel.
    bool magicWandSampleLevel(const Texture& sample, Texture& level, int levelIndex) const;
    // The rectangle Trim keeps, decided from the uniform edge colours; none when no edge
    // colour dominates or nothing would be left.
    std::optional<PixelRect> trimBoundingRect(Texture& texture) const;

    // The three bounding-rectangle kernels share this read-back: a bounds buffer at index 0,
    // bind() adds the rest. None when nothing counted or the work could not run.
    std::optional<PixelRect> boundingRect(
        const ComputePipelinePtr& pipeline, Texture& texture,
        const std::function<void(ComputeCommandEncoder&)>& bind) const;

private:
    // The contiguous wand's eligibility map (1 where a pixel passes the colour test): by the
    // eligibility kernel, or for an 8-bit sample from the colour ranks kept in scratch, made
    // on the first run of a seed and compared with each tolerance after.
    bool markEligible(Texture& sample, Rgba seedColor, float tolerance, Buffer& cells) const;
    bool markEligibleByRank(Texture& sample, Rgba seedColor, float tolerance, Buffer& cells,
                            WandScratch& scratch) const;

    GpuContext(std::shared_ptr<Device> device, std::shared_ptr<CommandQueue> commandQueue,
               std::shared_ptr<Library> library);
};

// Stops the program with message on standard error. Used for unusable GPU set-up.
[[noreturn]] void fatalGpuError(std::string_view message);

}  // namespace velvik::gpu
