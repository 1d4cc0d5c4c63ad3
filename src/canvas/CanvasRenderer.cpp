#include "canvas/CanvasRenderer.h"

#include <chrono>
#include <cmath>

#include "canvas/BackgroundLayer.h"
#include "canvas/CheckerboardLayer.h"
#include "canvas/CompositingHash.h"
#include "canvas/DocumentLayer.h"
#include "canvas/PixelGridLayer.h"
#include "canvas/ReaderComposites.h"
#include "canvas/SelectionOverlayLayer.h"
#include "engine/Document.h"

namespace velvik {
namespace {

double steadyClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The outline's pattern repeats every 8 units, so an offset that has grown large is brought
// back by a multiple of 8 before float steps become coarse.
constexpr float kSelectionOffsetLimit = 8000.0f;
constexpr float kSelectionPatternPeriod = 8.0f;

// Nearest-neighbour in both directions, no mipmaps: the picture and the selection mask are
// never smoothed, at any zoom.
gpu::SamplerState makeSamplerState() {
    gpu::SamplerState sampler;
    sampler.minFilter = gpu::SamplerFilter::Nearest;
    sampler.magFilter = gpu::SamplerFilter::Nearest;
    return sampler;
}

}  // namespace

CanvasRenderer::CanvasRenderer(const gpu::GpuContext& context, Clock clock)
    : context_(context),
      clock_(clock ? std::move(clock) : Clock(steadyClockSeconds)),
      compositor_(context),
      viewCompositor_(context) {
    auto selection = std::make_unique<SelectionOverlayLayer>(context);
    selectionOverlayLayer_ = selection.get();
    auto documentLayer = std::make_unique<DocumentLayer>(context);
    documentLayer_ = documentLayer.get();
    layers_.push_back(std::make_unique<BackgroundLayer>(context));
    layers_.push_back(std::make_unique<CheckerboardLayer>(context));
    layers_.push_back(std::move(documentLayer));
    layers_.push_back(std::make_unique<PixelGridLayer>(context));
    layers_.push_back(std::move(selection));
    samplerState_ = makeSamplerState();
}

CanvasRenderer::~CanvasRenderer() = default;

void CanvasRenderer::setDocument(const std::shared_ptr<Document>& document) {
    // A layer preview names a layer of the document it was made for; documents opened from one
    // file share their layer ids, so it must not show over another one.
    if (document_.lock() != document)
        setLayerPreview(std::nullopt);
    document_ = document;
    if (document) {
        document->thumbnailManager().setCompositeSampler(&compositeThumbnailSamplesForThumbnails);
        document->setCompositor(&compositeDocumentForReading);
    }
    lastFrameInputs_ = {};
}

void CanvasRenderer::setLayerPreview(std::optional<LayerPreview> preview) {
    layerPreview_ = std::move(preview);
    ++layerPreviewRevision_;
    lastFrameInputs_ = {};
}

void CanvasRenderer::setToolOverlayLayers(std::vector<std::shared_ptr<CanvasViewLayer>> layers) {
    toolOverlayLayers_ = std::move(layers);
    lastFrameInputs_ = {};
}

CanvasRenderer::FrameResult CanvasRenderer::draw(const gpu::TexturePtr& drawable,
                                                 double scaleFactor) {
    // Without these the frame does nothing at all: the clock does not advance.
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->compositedTexture() || !drawable)
        return FrameResult::notDrawn;
    const gpu::CommandBufferPtr commandBuffer = context_.commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return FrameResult::notDrawn;

    viewportSize_ =
        QSizeF(static_cast<double>(drawable->width()), static_cast<double>(drawable->height()));
    scaleFactor_ = scaleFactor;
    advanceSelectionClock();
    selectionOverlayLayer_->setSelectionAnimationOffset(selectionAnimationOffset_);

    const gpu::CanvasViewUniforms uniforms = makeUniforms(*document);
    // The frame composites only what the view shows, at the resolution it shows it (with a
    // gesture's preview layer drawn through its transform or levels): its work follows the
    // view, not the document. The full-resolution composite is left to the readers that
    // need all of it (saving, export, the eyedropper; see compositeIfNeeded); the composite
    // thumbnails are composited from their own samples. A view that shows nothing of the
    // canvas, or whose composite cannot be made, falls back on the full composite.
    const bool showsView =
        viewCompositor_.composite(*document, uniforms, layerPreview_, layerPreviewRevision_);
    if (showsView) {
        if (shownViewGeneration_ != viewCompositor_.generation()) {
            shownViewGeneration_ = viewCompositor_.generation();
            const ViewCompositor::View& view = viewCompositor_.view();
            const double unit = std::ldexp(1.0, view.level);
            documentLayer_->showRegion(viewCompositor_.texture(),
                                       static_cast<double>(view.region.origin.x) * unit,
                                       static_cast<double>(view.region.origin.y) * unit, unit);
            ++compositeGeneration_;
        }
        if (!layerPreview_)
            settleShownContent(*document, uniforms);
    } else {
        if (shownViewGeneration_ != 0) {
            shownViewGeneration_ = 0;
            documentLayer_->showRegion(nullptr, 0, 0, 1);
            ++compositeGeneration_;
        }
        if (compositeIfNeeded(*document))
            settleShownContent(*document, uniforms);
    }

    FrameInputs inputs = frameInputs(drawable, uniforms, *document);
    if (inputs.repeats(lastFrameInputs_))
        return FrameResult::unchanged;
    lastFrameInputs_ = {};

    // The background writes every pixel, so the drawable's old contents are not loaded.
    gpu::RenderCommandEncoder* encoder =
        commandBuffer->makeRenderCommandEncoder({drawable.get(), gpu::LoadAction::DontCare, {}});
    if (encoder == nullptr)
        return FrameResult::notDrawn;
    for (const auto& layer : layers_) {
        if (layer->shouldRender(uniforms, document.get()))
            layer->render(*encoder, uniforms, document.get(), samplerState_);
    }
    for (const auto& layer : toolOverlayLayers_) {
        if (layer && layer->shouldRender(uniforms, document.get()))
            layer->render(*encoder, uniforms, document.get(), samplerState_);
    }
    encoder->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != gpu::CommandBufferStatus::Completed)
        return FrameResult::notDrawn;
    lastFrameInputs_ = std::move(inputs);
    return FrameResult::drawn;
}

bool CanvasRenderer::compositeIfNeeded(Document& document) {
    if (!document.compositedTexture())
        return false;
    const std::int64_t hash = compositingHash(document.rootNodes());
    if (!document.needsCompositing() && document.compositedTreeHash() == hash)
        return true;
    if (compositor_.composite(document) != LayerTreeCompositor::Outcome::composited) {
        document.setNeedsCompositing(true);
        return false;
    }
    document.setCompositedTreeHash(hash);
    ++compositeGeneration_;
    document.setNeedsCompositing(false);
    document.thumbnailManager().scheduleCompositeUpdate(document);
    return true;
}

bool CanvasRenderer::showsCurrentContent() const {
    const std::shared_ptr<Document> document = document_.lock();
    return document && viewCompositor_.showsFinalLevels() &&
           shownContent_ == ShownContent{document.get(), compositingHash(document->rootNodes()),
                                         ViewCompositor::contentStamp(*document)};
}

void CanvasRenderer::settleShownContent(Document& document,
                                        const gpu::CanvasViewUniforms& uniforms) {
    const ShownContent shown{&document, compositingHash(document.rootNodes()),
                             ViewCompositor::contentStamp(document)};
    if (shown == shownContent_)
        return;
    shownContent_ = shown;
    document.thumbnailManager().scheduleCompositeUpdate(document);
    viewCompositor_.refreshPyramids(document, uniforms);
}

void CanvasRenderer::advanceSelectionClock() {
    const double now = clock_();
    if (lastFrameTime_ > 0) {
        selectionAnimationOffset_ +=
            static_cast<float>(now - lastFrameTime_) * kSelectionAnimationSpeed;
        if (selectionAnimationOffset_ > kSelectionOffsetLimit) {
            selectionAnimationOffset_ -=
                std::trunc(selectionAnimationOffset_ / kSelectionPatternPeriod) *
                kSelectionPatternPeriod;
        }
    }
    lastFrameTime_ = now;
}

gpu::CanvasViewUniforms CanvasRenderer::makeUniforms(const Document& document) const {
    const QPointF offset = document.viewportOffset();
    return {viewportSize_.width(),
            viewportSize_.height(),
            static_cast<double>(document.canvasWidth()),
            static_cast<double>(document.canvasHeight()),
            offset.x(),
            offset.y(),
            document.zoom(),
            scaleFactor_};
}

FrameInputs CanvasRenderer::frameInputs(const gpu::TexturePtr& drawable,
                                        const gpu::CanvasViewUniforms& uniforms,
                                        const Document& document) const {
    FrameInputs inputs;
    inputs.drawable = drawable;
    inputs.uniforms = uniforms;
    inputs.document = &document;
    inputs.compositedTexture = document.compositedTexture();
    inputs.compositeGeneration = compositeGeneration_;
    inputs.channelVisibility = document.channelVisibility();
    inputs.showsSelection = selectionOverlayLayer_->shouldRender(uniforms, &document);
    inputs.overlayRevisions.reserve(toolOverlayLayers_.size());
    for (const auto& layer : toolOverlayLayers_)
        inputs.overlayRevisions.push_back(layer ? layer->stateRevision() : 0);
    return inputs;
}

}  // namespace velvik
