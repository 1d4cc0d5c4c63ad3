/*
 * Builds the compute and render pipelines from a library's named functions and runs GPU work
 * synchronously on one command queue. Creation is all or nothing: a missing device, queue, library
 * or function ends the process, so a context that exists has its compute pipelines built. Work at
 * run time reports failure by its return value instead. Each run makes its own command buffer,
 * encodes into it, commits and blocks until it has finished, so results can be read as soon as the
 * call returns. The bounding-rectangle search is a dispatch whose kernel writes its answer into a
 * small buffer that is then read back.
 */
#include "gpu/GpuContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace velvik::gpu {
namespace {

// The kernels whose grid texture is only read (bounds and colour tests of a layer, and the
// extractions of a layer into a mask, whose callers record the mask's change); every other
// kernel may change its grid texture, which a dispatch then records as changed.
bool writesGridTexture(const ComputePipelineState& pipeline) {
    // Whole names are compared, so an entry must match the string its pipeline was built with in
    // the constructor. A kernel not listed counts as a writer: forgetting a reader only records a
    // change that did not happen, while listing a kernel that writes would leave its change
    // unrecorded.
    static constexpr std::string_view kReaders[] = {
        "layerContentBoundingRect", "selectionBoundingRect", "trimBoundingRect",
        "checkEdgeUniformity",      "magicWandEligibility",  "magicWandColorRanks",
        "magicWandNonContiguous",   "extractAlpha",          "extractChannel",
    };
    for (std::string_view name : kReaders) {
        if (pipeline.name == name)
            return false;
    }
    return true;
}

}  // namespace

// Does not return. The factories below rely on this: they use the pointer they have just checked
// without another branch.
void fatalGpuError(std::string_view message) {
    // The view need not end in a null character, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

GpuContext& GpuContext::shared() {
    // A function-local static is initialised once even when two threads ask at once.
    static const std::unique_ptr<GpuContext> instance = [] {
        // A null device is carried through as a null queue and library rather than handled here;
        // create then reports the device, the first thing it checks.
        std::shared_ptr<Device> device = Device::createSystemDefault();
        std::shared_ptr<CommandQueue> queue = device ? device->makeCommandQueue() : nullptr;
        std::shared_ptr<Library> library = device ? Library::makeDefault() : nullptr;
        return create(std::move(device), std::move(queue), std::move(library));
    }();
    return *instance;
}

// The checks run in order of dependence, so the message names the root cause: without a device the
// other two are null as well, but only the device is reported. They must come before the
// constructor, which dereferences the device and library while building pipelines.
std::unique_ptr<GpuContext> GpuContext::create(std::shared_ptr<Device> device,
                                               std::shared_ptr<CommandQueue> commandQueue,
                                               std::shared_ptr<Library> library) {
    if (!device)
        fatalGpuError("GPU is not supported on this device");
    if (!commandQueue)
        fatalGpuError("Failed to create GPU command queue");
    if (!library)
        fatalGpuError("Failed to load GPU shader library");
    return std::unique_ptr<GpuContext>(
        new GpuContext(std::move(device), std::move(commandQueue), std::move(library)));
}

// Never returns null: a name that cannot be resolved ends the process.
ComputePipelinePtr GpuContext::makeComputePipeline(Device& /*device*/, const Library& library,
                                                   std::string_view name) {
    const KernelEntry* entry = library.kernel(name);
    if (entry == nullptr)
        fatalGpuError("Failed to find GPU function: " + std::string(name));
    // The library can know a name whose entry holds no function to run; this is told apart from an
    // unknown name so that the message says which it was.
    if (entry->function == nullptr) {
        fatalGpuError("Failed to create compute pipeline for " + std::string(name) +
                      ": the function has no body");
    }
    // The name is copied because the view may not outlive this call, and it stays in use: dispatch
    // looks it up to decide whether the grid texture changes.
    return std::make_shared<const ComputePipelineState>(ComputePipelineState{
        std::string(name), entry->function, entry->validate, entry->setup, entry->bands});
}

// The vertex function is only checked for presence and remembered by name; the fragment function
// is the one whose code the pipeline carries. The target format is fixed to BGRA8Unorm.
RenderPipelinePtr GpuContext::makeRenderPipeline(Device& /*device*/, const Library& library,
                                                 std::string_view vertexFunctionName,
                                                 std::string_view fragmentFunctionName,
                                                 bool blendingEnabled) {
    if (library.vertexFunction(vertexFunctionName) == nullptr) {
        fatalGpuError("Failed to find vertex function: " + std::string(vertexFunctionName));
    }
    const FragmentEntry* fragment = library.fragmentFunction(fragmentFunctionName);
    if (fragment == nullptr) {
        fatalGpuError("Failed to find fragment function: " + std::string(fragmentFunctionName));
    }
    if (fragment->function == nullptr) {
        fatalGpuError("Failed to create render pipeline for " + std::string(fragmentFunctionName) +
                      ": the function has no body");
    }
    return std::make_shared<const RenderPipelineState>(
        RenderPipelineState{std::string(vertexFunctionName), std::string(fragmentFunctionName),
                            fragment->function, blendingEnabled, PixelFormat::BGRA8Unorm});
}

// Members are initialised in declaration order, so the pipelines are built in field order and
// the first missing function is the one reported.
#define VELVIK_PIPELINE(field, name) field(makeComputePipeline(*this->device, *this->library, name))
// The parameters are empty once moved from, so the pipelines are built from the members, which
// must therefore be declared before every pipeline field.
GpuContext::GpuContext(std::shared_ptr<Device> device_, std::shared_ptr<CommandQueue> queue_,
                       std::shared_ptr<Library> library_)
    : device(std::move(device_)),
      commandQueue(std::move(queue_)),
      library(std::move(library_)),
      VELVIK_PIPELINE(compositingPipeline, "compositeLayer"),
      VELVIK_PIPELINE(clearPipeline, "clearTexture"),
      VELVIK_PIPELINE(brushPipeline, "brushStroke"),
      VELVIK_PIPELINE(checkerboardPipeline, "drawCheckerboard"),
      VELVIK_PIPELINE(invertPipeline, "invertColors"),
      VELVIK_PIPELINE(fillMaskPipeline, "fillMask"),
      VELVIK_PIPELINE(invertMaskPipeline, "invertMask"),
      VELVIK_PIPELINE(fillRectMaskPipeline, "fillRectMask"),
      VELVIK_PIPELINE(fillWithSelectionPipeline, "fillWithSelection"),
      VELVIK_PIPELINE(fillMaskWithSelectionPipeline, "fillMaskWithSelection"),
      VELVIK_PIPELINE(fillEllipseMaskPipeline, "fillEllipseMask"),
      VELVIK_PIPELINE(intersectMasksPipeline, "intersectMasks"),
      VELVIK_PIPELINE(addMasksPipeline, "addMasks"),
      VELVIK_PIPELINE(subtractMasksPipeline, "subtractMasks"),
      VELVIK_PIPELINE(unionMasksPipeline, "unionMasks"),
      VELVIK_PIPELINE(magicWandNonContiguousPipeline, "magicWandNonContiguous"),
      VELVIK_PIPELINE(magicWandEligibilityPipeline, "magicWandEligibility"),
      VELVIK_PIPELINE(magicWandAntialiasPipeline, "magicWandAntialias"),
      VELVIK_PIPELINE(levelsPipeline, "levelsAdjust"),
      VELVIK_PIPELINE(convertTexturePipeline, "convertTexture"),
      VELVIK_PIPELINE(translateMaskPipeline, "translateMask"),
      VELVIK_PIPELINE(selectionBoundingRectPipeline, "selectionBoundingRect"),
      VELVIK_PIPELINE(fillPolygonMaskPipeline, "fillPolygonMask"),
      VELVIK_PIPELINE(extractMaskedPixelsPipeline, "extractMaskedPixels"),
      VELVIK_PIPELINE(layerContentBoundingRectPipeline, "layerContentBoundingRect"),
      VELVIK_PIPELINE(translateLayerPixelsPipeline, "translateLayerPixels"),
      VELVIK_PIPELINE(scaleLayerRegionPipeline, "scaleLayerRegion"),
      VELVIK_PIPELINE(rotateLayerPixelsPipeline, "rotateLayerPixels"),
      VELVIK_PIPELINE(affineTransformLayerPixelsPipeline, "affineTransformLayerPixels"),
      VELVIK_PIPELINE(applyLayerMaskPipeline, "applyLayerMask"),
      VELVIK_PIPELINE(extractAlphaPipeline, "extractAlpha"),
      VELVIK_PIPELINE(extractChannelPipeline, "extractChannel"),
      VELVIK_PIPELINE(resampleTexturePipeline, "resampleTexture"),
      VELVIK_PIPELINE(checkEdgeUniformityPipeline, "checkEdgeUniformity"),
      VELVIK_PIPELINE(trimBoundingRectPipeline, "trimBoundingRect"),
      VELVIK_PIPELINE(magicWandCellsToMaskPipeline, "magicWandCellsToMask"),
      VELVIK_PIPELINE(magicWandColorRanksPipeline, "magicWandColorRanks") {}
#undef VELVIK_PIPELINE

// Runs one kernel over a grid covering gridTexture and waits for it. False means that no command
// buffer or encoder could be had, or that the run did not complete. Only gridTexture has its
// change recorded here; other textures that bind attaches are left to the caller.
bool GpuContext::dispatch(const ComputePipelinePtr& pipeline, const Texture& gridTexture,
                          const std::function<void(ComputeCommandEncoder&)>& bind) const {
    const CommandBufferPtr commandBuffer = commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    ComputeCommandEncoder* encoder = commandBuffer->makeComputeCommandEncoder();
    if (!encoder)
        return false;
    encoder->setComputePipelineState(pipeline);
    // Called before the threadgroups are encoded, so that the kernel's arguments are in place for
    // them.
    bind(*encoder);
    const auto groups = [](std::int64_t extent) {
        // Rounds up so that a partial group covers the remainder: a width of 100 gives 7 groups,
        // spanning 112 positions, and a width of 96 gives exactly 6.
        return static_cast<std::uint32_t>((extent + 15) / 16);
    };
    encoder->dispatchThreadgroups({groups(gridTexture.width()), groups(gridTexture.height())},
                                  {16, 16});
    encoder->endEncoding();
    const bool writes = writesGridTexture(*pipeline);
    // Announced before the commit, while the old contents are still intact; the matching
    // markChanged follows only a completed run.
    if (writes)
        gridTexture.willChange();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // The end of the wait does not mean success, so the status decides.
    const bool completed = commandBuffer->status() == CommandBufferStatus::Completed;
    if (completed && writes)
        gridTexture.markChanged();
    return completed;
}

// Follows the same steps as dispatch with a blit encoder. On false the destination's contents
// should not be relied on.
bool GpuContext::copyTexture(Texture& source, Texture& destination) const {
    const CommandBufferPtr commandBuffer = commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    BlitCommandEncoder* blit = commandBuffer->makeBlitCommandEncoder();
    if (!blit)
        return false;
    blit->copyTexture(&source, &destination);
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    return commandBuffer->status() == CommandBufferStatus::Completed;
}

// Gives no rectangle both when nothing was found and when the buffer or the run failed; callers
// cannot tell these apart.
std::optional<PixelRect> GpuContext::boundingRect(
    const ComputePipelinePtr& pipeline, Texture& texture,
    const std::function<void(ComputeCommandEncoder&)>& bind) const {
    const BufferPtr bounds = device->makeBuffer(sizeof(BoundsBuffer));
    if (!bounds)
        return std::nullopt;
    // Minimums start at the largest value and maximums at zero, so the first pixel found replaces
    // them.
    const BoundsBuffer initial{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
    std::memcpy(bounds->contents(), &initial, sizeof initial);
    const bool ran = dispatch(pipeline, texture, [&](ComputeCommandEncoder& encoder) {
        // Texture slot 0 and buffer slot 0 are taken here before bind runs, so bind must use other
        // slots.
        encoder.setTexture(&texture, 0);
        encoder.setBuffer(bounds.get(), 0, 0);
        bind(encoder);
    });
    if (!ran)
        return std::nullopt;
    BoundsBuffer result;
    std::memcpy(&result, bounds->contents(), sizeof result);
    // A minimum still at its starting value lies beyond the texture's width, which is how an empty
    // result shows.
    if (static_cast<std::int64_t>(result.minX) >= texture.width())
        return std::nullopt;
    // Both ends are inclusive, hence the added one: columns 3 to 7 give a width of 5, and a single
    // pixel gives 1. Widening first keeps the subtraction signed.
    return PixelRect{result.minX, result.minY,
                     static_cast<std::int64_t>(result.maxX) - result.minX + 1,
                     static_cast<std::int64_t>(result.maxY) - result.minY + 1};
}

}  // namespace velvik::gpu
