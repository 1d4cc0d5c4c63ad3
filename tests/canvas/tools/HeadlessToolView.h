#pragma once

// A canvas view without a window, for driving tool handlers with synthetic events: it places
// its document with the real canvas geometry, records what handlers ask of it, and lets a
// test set the keyboard's modifiers and run the work queued for the next main-loop turn.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/CanvasGeometry.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/ViewCompositor.h"
#include "canvas/tools/CanvasToolView.h"
#include "canvas/tools/ToolContext.h"
#include "engine/Document.h"

namespace velvik::testing {

class HeadlessToolView final : public CanvasToolView {
public:
    explicit HeadlessToolView(QSizeF size = {400, 300}) : size_(size) {}

    void setDocument(const std::shared_ptr<Document>& document) { document_ = document; }
    void setViewSize(QSizeF size) { size_ = size; }
    void setModifiers(Qt::KeyboardModifiers modifiers) { modifiers_ = modifiers; }
    // The renderer that brings composites up to date, as the real view's does; without one a
    // composite counts as current when it exists.
    void setRenderer(CanvasRenderer* renderer) { renderer_ = renderer; }

    // The context the real view would build for an event now.
    ToolContext context() { return {this, document_.lock()}; }

    // Runs (and forgets) the work queued for the next main-loop turn; returns how much ran.
    int runQueuedWork() {
        std::vector<std::function<void()>> work = std::move(queuedWork_);
        queuedWork_.clear();
        for (auto& step : work)
            step();
        return static_cast<int>(work.size());
    }

    int displayRequests = 0;
    int scrollChanges = 0;
    int compositeRequests = 0;
    // The last preview a tool set.
    std::optional<LayerPreview> layerPreview;
    std::optional<QCursor> lastCursor;

    QSizeF viewSize() const override { return size_; }
    QPointF canvasOrigin(const Document& document) const override {
        return CanvasGeometry::of(document, size_).canvasOrigin();
    }
    std::optional<QPointF> viewToDocument(QPointF point) const override {
        if (auto document = document_.lock())
            return CanvasGeometry::of(*document, size_).viewToDocument(point);
        return std::nullopt;
    }
    std::optional<QPointF> documentToView(QPointF point) const override {
        if (auto document = document_.lock())
            return CanvasGeometry::of(*document, size_).documentToView(point);
        return std::nullopt;
    }
    std::optional<PixelPoint> viewToPixel(QPointF point) const override {
        if (auto document = document_.lock())
            return CanvasGeometry::of(*document, size_).viewToPixel(point);
        return std::nullopt;
    }
    QPointF clampViewportOffset(QPointF proposed, const Document& document) const override {
        return CanvasGeometry::of(document, size_).clampViewportOffset(proposed);
    }
    bool compositeIfNeeded(Document& document) override {
        ++compositeRequests;
        return renderer_ ? renderer_->compositeIfNeeded(document)
                         : document.compositedTexture() != nullptr;
    }
    void setLayerPreview(std::optional<LayerPreview> preview) override {
        layerPreview = preview;
        if (renderer_)
            renderer_->setLayerPreview(std::move(preview));
        ++displayRequests;
    }
    // The level the real view draws at the document's zoom, one device pixel per view point.
    int drawnLevel(const Document& document) const override {
        gpu::CanvasViewUniforms uniforms;
        uniforms.zoom = document.zoom();
        return ViewCompositor::levelFor(uniforms);
    }
    void setNeedsDisplay() override { ++displayRequests; }
    void scrollChanged() override { ++scrollChanges; }
    void showCursor(const QCursor& cursor) override { lastCursor = cursor; }
    Qt::KeyboardModifiers currentModifiers() const override { return modifiers_; }
    void runOnNextMainLoopTurn(std::function<void()> work) override {
        queuedWork_.push_back(std::move(work));
    }

private:
    QSizeF size_;
    CanvasRenderer* renderer_ = nullptr;
    std::weak_ptr<Document> document_;
    Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
    std::vector<std::function<void()>> queuedWork_;
};

}  // namespace velvik::testing
