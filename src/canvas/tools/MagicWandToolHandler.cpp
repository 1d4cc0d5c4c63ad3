#include "canvas/tools/MagicWandToolHandler.h"

#include <algorithm>

#include "canvas/tools/SelectionToolState.h"
#include "canvas/tools/TexturePixelReadback.h"
#include "engine/BackgroundCompressor.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/ToolState.h"
#include "gpu/KernelRecords.h"
#include "gpu/TextureConversion.h"

namespace velvik {
namespace {

// The global wand: the mask becomes 1 on every pixel of the sample within tolerance of the
// seed colour (premultiplied, as the sample stores it), 0 elsewhere.
bool selectMatchingPixels(gpu::Texture& sample, gpu::Texture& mask, const gpu::Rgba& seedColor,
                          float tolerance, const gpu::GpuContext& context) {
    const gpu::WandRecord record{seedColor, tolerance, {}};
    return context.dispatch(context.magicWandNonContiguousPipeline, sample,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&sample, 0);
                                encoder.setTexture(&mask, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

}  // namespace

MagicWandToolHandler::MagicWandToolHandler(std::shared_ptr<SelectionToolState> sharedState,
                                           ToolState& toolState)
    : SelectionToolHandler(Tool::magicWand, std::move(sharedState)),
      toolState_(toolState),
      previewOverlay_(std::make_shared<WandPreviewOverlayLayer>(this->sharedState().gpuContext())) {
}

MagicWandToolHandler::~MagicWandToolHandler() = default;

bool MagicWandToolHandler::keyDown(const ToolKeyEvent&, const ToolContext&) {
    return false;
}

bool MagicWandToolHandler::keyUp(const ToolKeyEvent&, const ToolContext&) {
    return false;
}

gpu::TexturePtr MagicWandToolHandler::sampleTexture(Document& document, bool sampleAllLayers,
                                                    const ToolContext& context) const {
    if (sampleAllLayers) {
        // The flattened image as the user sees it, edits since the last frame included.
        if (!context.view->compositeIfNeeded(document))
            return nullptr;
        return document.compositedTexture();
    }
    const std::optional<LayerNode> node = document.selectedLayer();
    if (!node || !node->isLayer() || !node->layer()->texture())
        return nullptr;
    const gpu::TexturePtr& layerTexture = node->layer()->texture();
    const ColorMode mode = document.colorMode();
    if (!isGrayscale(mode))
        return layerTexture;
    // The wand's kernels compare RGBA pixels: a grey layer is compared through an RGB copy
    // of the same depth, made once per press.
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    const ColorMode rgbMode = rgbModeOfSameDepth(mode);
    gpu::TexturePtr converted = gpu.device->makeTexture(
        {layerPixelFormat(rgbMode), layerTexture->width(), layerTexture->height(),
         gpu::StorageMode::Private, gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (!converted || !gpu::convertTexture(gpu, *layerTexture, *converted, mode, rgbMode))
        return nullptr;
    return converted;
}

void MagicWandToolHandler::mouseDown(const ToolMouseEvent& event, const ToolContext& context) {
    // A gesture whose release never came is finished before another starts.
    if (isGestureOpen())
        finishGesture(context);
    // The user waits for the selection: snapshot compression (the press's own included)
    // waits for the wand instead of taking its cores.
    const BackgroundCompressor::Hold quiet(BackgroundCompressor::shared());
    SelectionToolState& state = sharedState();
    if (state.beginPress(event.point, context))
        return;
    if (!context.document || !context.view || !context.document->compositedTexture())
        return;
    Document& document = *context.document;
    const std::optional<PixelPoint> seed = context.view->viewToPixel(event.point);
    if (!seed)
        return;
    const Qt::KeyboardModifiers modifiers = context.view->currentModifiers();
    const MagicWandSettings settings = toolState_.magicWandSettings();
    gpu::TexturePtr sample = sampleTexture(document, settings.sampleAllLayers, context);
    if (!sample)
        return;

    dragScreenOrigin_ = event.point;
    originalTolerance_ = settings.tolerance;
    seedPixel_ = seed;
    sampleTexture_ = std::move(sample);
    modifiers_ = modifiers;
    seedColor_.reset();
    isModifierMode_ = SelectionToolState::hasActiveSelection(&document) &&
                      (modifiers & (Qt::ShiftModifier | Qt::AltModifier));
    lastRunSettings_.reset();

    // At a reduced level, the selection stays as it is, hidden, until the release records the
    // gesture.
    const int level = context.view->drawnLevel(document);
    if (level > 0 && beginPreview(level, isModifierMode_ ? document.selection().get() : nullptr)) {
        if (Selection* selection = document.selection().get()) {
            flagsBeforePreview_ = selection->flags();
            selection->setFlags({false, false});
        }
        runMagicWand(context);
        return;
    }

    // The record's before-state is the selection as it was before the press. The wand has
    // no drag threshold and no Space move, so the shared drag fields are cleared at once.
    state.beginGesture(QStringLiteral("Magic Wand"), event.point, context);
    state.resetDrag();
    // Combining, every run starts from the selection as it was before the press. Replacing,
    // every run rewrites the whole mask (or clears it when the wand cannot run), so the old
    // pixels need neither keeping nor clearing first.
    if (isModifierMode_) {
        const MaskTexture& mask = *document.selection()->maskTexture();
        originalMask_ = MaskTexture::create(mask.width(), mask.height(), state.gpuContext());
        if (originalMask_ && !originalMask_->copyContents(mask, state.gpuContext()))
            originalMask_.reset();
    }
    runMagicWand(context);
}

namespace {

// Keeps in texture a private texture of format and size (the old one when it fits; otherwise
// its memory goes back before the new is taken); false when it cannot be had.
bool keepTexture(gpu::TexturePtr& texture, gpu::PixelFormat format, std::int64_t width,
                 std::int64_t height, const gpu::GpuContext& gpu) {
    if (texture && texture->pixelFormat() == format && texture->width() == width &&
        texture->height() == height)
        return true;
    texture.reset();
    texture = gpu.device->makeTexture({format, width, height, gpu::StorageMode::Private,
                                       gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    return texture != nullptr;
}

}  // namespace

bool MagicWandToolHandler::beginPreview(int level, const Selection* selection) {
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    const gpu::Texture& sample = *sampleTexture_;
    const std::int64_t step = std::int64_t{1} << level;
    const std::int64_t width = (sample.width() + step - 1) / step;
    const std::int64_t height = (sample.height() + step - 1) / step;
    const bool samePixels = previewSample_ && previewSource_.lock() == sampleTexture_ &&
                            previewRevision_ == sample.revision() && previewSampleLevel_ == level;
    if (!samePixels) {
        previewSource_.reset();
        // New pixels: colour ranks made from the old ones no longer hold.
        previewScratch_.colorRanks().sample = nullptr;
        if (!keepTexture(previewSample_, sample.pixelFormat(), width, height, gpu) ||
            !keepTexture(previewMask_, gpu::PixelFormat::R16Float, width, height, gpu) ||
            !gpu.magicWandSampleLevel(sample, *previewSample_, level)) {
            releasePreviewMemory();
            return false;
        }
        previewSource_ = sampleTexture_;
        previewRevision_ = sample.revision();
        previewSampleLevel_ = level;
    }
    // Combining, the selection is taken to the level as the sample is, so that the region
    // found there combines with it pixel for pixel (a selection of another size than the
    // sample's is combined at full resolution only).
    if (selection) {
        gpu::Texture& mask = *selection->maskTexture()->texture();
        if (mask.width() != sample.width() || mask.height() != sample.height() ||
            !keepTexture(previewBase_, gpu::PixelFormat::R16Float, width, height, gpu) ||
            !keepTexture(previewCombined_, gpu::PixelFormat::R16Float, width, height, gpu) ||
            !gpu.magicWandSampleLevel(mask, *previewBase_, level)) {
            releasePreviewMemory();
            return false;
        }
    }
    previewLevel_ = level;
    return true;
}

void MagicWandToolHandler::releasePreviewMemory() {
    previewSample_.reset();
    previewMask_.reset();
    previewBase_.reset();
    previewCombined_.reset();
    previewScratch_ = {};
    previewSource_.reset();
}

std::size_t MagicWandToolHandler::previewMemoryBytes() const {
    std::size_t bytes = previewScratch_.memoryBytes();
    for (const gpu::TexturePtr* texture :
         {&previewSample_, &previewMask_, &previewBase_, &previewCombined_})
        bytes += *texture ? (*texture)->byteSize() : 0;
    return bytes;
}

void MagicWandToolHandler::deactivate(const ToolContext& context) {
    SelectionToolHandler::deactivate(context);
    if (!isGestureOpen())
        releasePreviewMemory();
}

void MagicWandToolHandler::documentWillChange(const ToolContext& context) {
    // The view ends a gesture under way before it changes documents; one left open here
    // is finished on the document it belongs to.
    if (isGestureOpen())
        finishGesture(context);
    // What was kept is the leaving document's pixels: a closed document's level (hundreds of
    // megabytes on a large one) would otherwise stay until the tool is put away.
    releasePreviewMemory();
}

void MagicWandToolHandler::runPreview(const ToolContext& context) {
    const MagicWandSettings settings = toolState_.magicWandSettings();
    if (lastRunSettings_ == settings)
        return;
    lastRunSettings_ = settings;
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    // The seed's own colour, as the full-resolution region compares with it.
    if (!seedColor_)
        seedColor_ = readRgbaPixel(*sampleTexture_, seedPixel_->x, seedPixel_->y, gpu);
    const float tolerance = settings.tolerance / kMaxTolerance;
    // Replacing, the softened edge only widens the outline by a document pixel, less than the
    // view shows. Combining, it decides what shows: a region subtracted from the selection
    // it made leaves the selection's soft rim, which the release keeps.
    const bool soften = settings.antialiased && isModifierMode_;
    bool ran = false;
    if (seedColor_ && seedPixel_->x < sampleTexture_->width() &&
        seedPixel_->y < sampleTexture_->height()) {
        if (settings.contiguous) {
            ran = gpu.magicWandContiguous(
                *previewSample_, *previewMask_, seedPixel_->x >> previewLevel_,
                seedPixel_->y >> previewLevel_, *seedColor_, tolerance, soften, previewScratch_);
        } else {
            ran = selectMatchingPixels(*previewSample_, *previewMask_, *seedColor_, tolerance, gpu);
            if (ran && soften)
                gpu.magicWandAntialias(*previewMask_, previewScratch_);
        }
    }
    if (!ran)
        gpu.fillMask(*previewMask_, 0.0f);
    if (!isModifierMode_) {
        previewOverlay_->show(previewMask_, previewLevel_);
    } else {
        // The selection before the press combined with the region, as the release combines
        // them; every step starts again from the selection, so the drag never accumulates.
        if (!gpu.copyTexture(*previewBase_, *previewCombined_))
            gpu.fillMask(*previewCombined_, 0.0f);
        sharedState().combineMasks(*previewCombined_, *previewMask_, modifiers_);
        previewOverlay_->show(previewCombined_, previewLevel_);
    }
    if (context.view)
        context.view->setNeedsDisplay();
}

void MagicWandToolHandler::endPreview(const ToolContext& context) {
    previewOverlay_->show(nullptr, 0);
    previewLevel_ = 0;
    SelectionToolState& state = sharedState();
    if (context.document) {
        if (flagsBeforePreview_ && context.document->selection())
            context.document->selection()->setFlags(*flagsBeforePreview_);
        state.beginGesture(QStringLiteral("Magic Wand"), *dragScreenOrigin_, context);
        state.resetDrag();
    }
    flagsBeforePreview_.reset();
    // At full resolution, with the tolerance the drag left; combining, into the selection as
    // it was before the press, which the preview left untouched.
    lastRunSettings_.reset();
    combineIntoPressState_ = true;
    runMagicWand(context);
    combineIntoPressState_ = false;
    if (context.view)
        context.view->setNeedsDisplay();
}

void MagicWandToolHandler::runMagicWand(const ToolContext& context) {
    if (previewLevel_ > 0) {
        if (seedPixel_ && sampleTexture_)
            runPreview(context);
        return;
    }
    if (!context.document || !context.document->selection() || !seedPixel_ || !sampleTexture_ ||
        (isModifierMode_ && !originalMask_ && !combineIntoPressState_))
        return;
    const MagicWandSettings settings = toolState_.magicWandSettings();
    if (lastRunSettings_ == settings)
        return;  // the same run again would give the same selection
    lastRunSettings_ = settings;
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    Selection& selection = *context.document->selection();
    MaskTexture& selectionMask = *selection.maskTexture();

    // Combining needs the wand's own mask beside the selection: the shared combine scratch.
    MaskTexture* combineMask = nullptr;
    if (isModifierMode_) {
        Selection* scratch =
            sharedState().combineScratch(selectionMask.width(), selectionMask.height());
        if (!scratch) {
            if (originalMask_)
                selectionMask.copyContents(*originalMask_, gpu);
            return;
        }
        combineMask = scratch->maskTexture().get();
    }
    gpu::Texture& targetMask = combineMask ? *combineMask->texture() : *selectionMask.texture();

    // The sample does not change during the gesture, so neither does its seed colour.
    if (!seedColor_)
        seedColor_ = readRgbaPixel(*sampleTexture_, seedPixel_->x, seedPixel_->y, gpu);
    // Both wands rewrite every pixel of the target; when they could not run, the target is
    // cleared (replacing, the selection becomes empty).
    const bool ran = seedColor_ && selectRegion(targetMask, *seedColor_, settings);
    if (!ran) {
        gpu.fillMask(targetMask, 0.0f);
        if (seedColor_ && settings.antialiased)
            gpu.magicWandAntialias(targetMask, wandScratch_);
    }
    if (combineMask) {
        // From the state before the press, so that a drag never accumulates.
        if (originalMask_)
            selectionMask.copyContents(*originalMask_, gpu);
        sharedState().combineSelection(selection, *combineMask, modifiers_);
    } else {
        selection.setHasSelection(true);
        selection.setIsFullSelection(false);
    }
    if (context.view)
        context.view->setNeedsDisplay();
}

bool MagicWandToolHandler::selectRegion(gpu::Texture& target, const gpu::Rgba& seedColor,
                                        const MagicWandSettings& settings) {
    const gpu::GpuContext& gpu = sharedState().gpuContext();
    gpu::Texture& sample = *sampleTexture_;
    // A seed outside the sample selects nothing and writes nothing.
    if (seedPixel_->x >= sample.width() || seedPixel_->y >= sample.height())
        return false;
    const float tolerance = settings.tolerance / kMaxTolerance;
    if (settings.contiguous)
        return gpu.magicWandContiguous(sample, target, seedPixel_->x, seedPixel_->y, seedColor,
                                       tolerance, settings.antialiased, wandScratch_);
    if (!selectMatchingPixels(sample, target, seedColor, tolerance, gpu))
        return false;
    if (settings.antialiased)
        gpu.magicWandAntialias(target, wandScratch_);
    return true;
}

void MagicWandToolHandler::mouseDragged(const ToolMouseEvent& event, const ToolContext& context) {
    SelectionToolState& state = sharedState();
    if (state.moveMode()) {
        state.dragSelectionMove(event.point, context);
        return;
    }
    if (!dragScreenOrigin_ || !originalTolerance_)
        return;
    // Right and down raise it, left and up lower it, one per view point; not rounded.
    const QPointF moved = event.point - *dragScreenOrigin_;
    MagicWandSettings settings = toolState_.magicWandSettings();
    settings.tolerance = std::clamp(*originalTolerance_ + static_cast<float>(moved.x() + moved.y()),
                                    0.0f, kMaxTolerance);
    toolState_.setMagicWandSettings(settings);
    const BackgroundCompressor::Hold quiet(BackgroundCompressor::shared());
    runMagicWand(context);
}

void MagicWandToolHandler::mouseUp(const ToolMouseEvent&, const ToolContext& context) {
    SelectionToolState& state = sharedState();
    if (state.moveMode()) {
        state.endSelectionMove(context);
        return;
    }
    if (isGestureOpen())
        finishGesture(context);
}

void MagicWandToolHandler::finishGesture(const ToolContext& context) {
    if (previewLevel_ > 0) {
        const BackgroundCompressor::Hold quiet(BackgroundCompressor::shared());
        endPreview(context);
    }
    sharedState().commitSelectionOperation(context);
    // The dragged tolerance applied to this selection only.
    MagicWandSettings settings = toolState_.magicWandSettings();
    settings.tolerance = *originalTolerance_;
    toolState_.setMagicWandSettings(settings);
    dragScreenOrigin_.reset();
    originalTolerance_.reset();
    seedPixel_.reset();
    sampleTexture_.reset();
    originalMask_.reset();
    wandScratch_ = {};
    seedColor_.reset();
    isModifierMode_ = false;
    lastRunSettings_.reset();
}

}  // namespace velvik
