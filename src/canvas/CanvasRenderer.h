#pragma once

#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "canvas/CanvasViewLayer.h"
#include "canvas/FrameInputs.h"
#include "canvas/LayerPreview.h"
#include "canvas/LayerTreeCompositor.h"
#include "canvas/ViewCompositor.h"
#include "gpu/CanvasRecords.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;
class DocumentLayer;
class SelectionOverlayLayer;

// Draws the canvas: on every frame it composites the part of the document the view shows, at
// the resolution the zoom shows it (ViewCompositor, from the layers' reduced pyramids), with a
// gesture's preview layer drawn through its transform or levels, and draws the five view
// layers (background, checkerboard, document, pixel grid, selection outline) and then each
// tool overlay that asks to be drawn, into the drawable it is given. The full-resolution
// composite of the whole document is made only for the readers that need it
// (compositeIfNeeded), or when the view cannot show a composite of its own; so neither an
// edit's commit nor a gesture's step costs work in proportion to the document. It also runs
// the clock of the selection outline's animation and asks for the composite thumbnails when
// what it shows changed.
//
// Made once per canvas view with the shared context; used and released on the main thread.
// Holds the document weakly: once the document is gone every frame draws nothing.
class CanvasRenderer {
public:
    // Seconds of a monotonic clock (for the selection animation).
    using Clock = std::function<double()>;

    enum class FrameResult {
        notDrawn,   // nothing drawn: no document, composited texture, drawable or command
                    // buffer, or the render pass could not run
        drawn,      // the drawable holds the new frame
        unchanged,  // nothing changed since the last drawn frame: the drawable already holds it
    };

    static constexpr float kSelectionAnimationSpeed = 20.0f;  // offset units per second

    // Builds the five view layers (a missing render function stops the program with the
    // context's messages) and the nearest-neighbour sampler. context must outlive the
    // renderer; clock defaults to the steady clock.
    explicit CanvasRenderer(const gpu::GpuContext& context, Clock clock = {});
    ~CanvasRenderer();
    CanvasRenderer(const CanvasRenderer&) = delete;
    CanvasRenderer& operator=(const CanvasRenderer&) = delete;

    // The document drawn, held weakly. Setting it keeps the texture pool and the clock; the
    // new document's full composite is made again only when its flag is set or its tree's
    // hash differs from the one its composited texture was made at (kept on the document).
    // A layer preview goes: it names a layer of the document it was made for.
    std::shared_ptr<Document> document() const { return document_.lock(); }
    void setDocument(const std::shared_ptr<Document>& document);

    // The tool handlers' overlays, drawn after the view layers in list order.
    const std::vector<std::shared_ptr<CanvasViewLayer>>& toolOverlayLayers() const {
        return toolOverlayLayers_;
    }
    void setToolOverlayLayers(std::vector<std::shared_ptr<CanvasViewLayer>> layers);

    // Called on a worker thread when the reduced levels of a large texture, made in the
    // background, are ready: the view should draw again to show them.
    void setLevelsLandedHandler(std::function<void()> handler) {
        viewCompositor_.pyramids().setLandedHandler(std::move(handler));
    }
    // Layers and masks of at least bytes have their reduced levels made in the background (by
    // default those of TexturePyramids::kBackgroundBytes; tests lower it for small documents).
    void setBackgroundLevelsFrom(std::size_t bytes) {
        viewCompositor_.pyramids().setBackgroundBytes(bytes);
    }

    // The five view layers in drawing order; the last is the selection overlay.
    const std::vector<std::unique_ptr<CanvasViewLayer>>& layers() const { return layers_; }
    SelectionOverlayLayer& selectionOverlayLayer() { return *selectionOverlayLayer_; }

    // The drawable size in pixels: the last frame's, or what the view set when its widget was
    // resized since.
    QSizeF viewportSize() const { return viewportSize_; }
    void setViewportSize(QSizeF size) { viewportSize_ = size; }
    // Device pixels per view point of the last frame.
    double scaleFactor() const { return scaleFactor_; }

    // Phase of the selection outline's animation; advanced by kSelectionAnimationSpeed per
    // second of frames and brought back by a multiple of 8 when it passes 8000.
    float selectionAnimationOffset() const { return selectionAnimationOffset_; }
    void setSelectionAnimationOffset(float offset) { selectionAnimationOffset_ = offset; }
    // Clock time of the last frame that got past its preconditions; 0 before the first.
    double lastFrameTime() const { return lastFrameTime_; }

    // One frame into drawable (BGRA8, the view's size in device pixels), for a window whose
    // device pixel ratio is scaleFactor. A frame whose inputs equal those of the last drawn
    // frame into the same drawable draws nothing and answers unchanged. The compositing runs
    // before the render pass as a unit of its own.
    FrameResult draw(const gpu::TexturePtr& drawable, double scaleFactor);

    // Brings document's composited texture up to date now when it is out of date (its
    // needsCompositing is set or its tree hash differs from the recorded one): for readers of
    // the composite outside the frame (export, write-back, eyedropper, thumbnails). On
    // success it clears needsCompositing, records the hash and asks for a composite-thumbnail
    // refresh; on failure the composite keeps its previous picture and needsCompositing is
    // set, so that the next frame tries again. True when the composite is current; false
    // without a composited texture or when compositing failed.
    bool compositeIfNeeded(Document& document);

    // Whether the last frame without a preview showed the document as it is now: its tree
    // and every layer's pixels, from their own reduced levels (for tools and tests that wait
    // for an edit to be seen).
    bool showsCurrentContent() const;

    // A gesture's preview of one layer: while set, frames show the layer drawn through the
    // preview's transform (or levels). None ends it.
    void setLayerPreview(std::optional<LayerPreview> preview);
    const std::optional<LayerPreview>& layerPreview() const { return layerPreview_; }
    // The view composite (for tests and benchmarks).
    ViewCompositor& viewCompositor() { return viewCompositor_; }

    // The group temporaries (see LayerTreeCompositor).
    const std::vector<gpu::TexturePtr>& texturePool() const { return compositor_.texturePool(); }

private:
    void advanceSelectionClock();
    // After a frame that showed the document without a preview: when what it shows changed
    // since (the tree or any layer's pixels), asks for the composite thumbnails and brings
    // the pyramids the view needs up to date, dropping those of textures no longer held.
    void settleShownContent(Document& document, const gpu::CanvasViewUniforms& uniforms);
    gpu::CanvasViewUniforms makeUniforms(const Document& document) const;
    FrameInputs frameInputs(const gpu::TexturePtr& drawable,
                            const gpu::CanvasViewUniforms& uniforms,
                            const Document& document) const;

    const gpu::GpuContext& context_;
    const Clock clock_;
    std::weak_ptr<Document> document_;
    gpu::SamplerState samplerState_;
    QSizeF viewportSize_{0, 0};
    double scaleFactor_ = 1.0;
    LayerTreeCompositor compositor_;
    ViewCompositor viewCompositor_;
    std::optional<LayerPreview> layerPreview_;
    std::uint64_t layerPreviewRevision_ = 0;
    // The view composite generation the document layer shows; 0 while it shows the full one.
    std::uint64_t shownViewGeneration_ = 0;
    // What the last frame without a preview showed, to notice a change of it.
    struct ShownContent {
        const Document* document = nullptr;
        std::int64_t treeHash = 0;
        std::uint64_t contentStamp = 0;
        bool operator==(const ShownContent&) const = default;
    };
    ShownContent shownContent_;
    float selectionAnimationOffset_ = 0;
    double lastFrameTime_ = 0;
    // Raised by every composite; a frame input, since it changes the document layer's picture.
    std::uint64_t compositeGeneration_ = 0;
    SelectionOverlayLayer* selectionOverlayLayer_ = nullptr;
    DocumentLayer* documentLayer_ = nullptr;
    std::vector<std::unique_ptr<CanvasViewLayer>> layers_;
    std::vector<std::shared_ptr<CanvasViewLayer>> toolOverlayLayers_;
    // The inputs of the last drawn frame; empty (never repeated) after any other outcome.
    FrameInputs lastFrameInputs_;
};

}  // namespace velvik
