/*
 * Joins the canvas view, its renderer and two scroll indicators laid over it. The document's zoom
 * and offset are the shared state: a scroll reported by the view is read from them to place the
 * indicators, and a dragged indicator writes the offset back and asks for a redraw. Whatever
 * changes the document or the pane's size lets the view settle its initial zoom first and places
 * the indicators after that.
 */
#include "canvas/CanvasPane.h"

#include <QResizeEvent>

#include <algorithm>

#include "canvas/CanvasRenderer.h"
#include "canvas/CanvasView.h"
#include "canvas/OverlayScrollIndicator.h"
#include "engine/Document.h"

namespace velvik {
namespace {

constexpr int kIndicatorThickness = 10;

}  // namespace

CanvasPane::CanvasPane(const gpu::GpuContext& context, ToolState& toolState, QWidget* parent)
    : QWidget(parent),
      renderer_(std::make_unique<CanvasRenderer>(context)),
      canvasView_(new CanvasView(*renderer_, context, toolState, this)),
      horizontalIndicator_(new OverlayScrollIndicator(Qt::Horizontal, this)),
      verticalIndicator_(new OverlayScrollIndicator(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("canvas"));
    setAccessibleName(QStringLiteral("canvas"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    horizontalIndicator_->setOnValueChanged([this](double v) { indicatorMoved(true, v); });
    verticalIndicator_->setOnValueChanged([this](double v) { indicatorMoved(false, v); });
    canvasView_->setOnScrollChanged([this] { updateScrollIndicators(); });
    canvasView_->installToolOverlayLayers();
    canvasView_->syncCurrentToolHandler();
    updateScrollIndicators();
}

// Left to QWidget, the view would be deleted as a child only after the members, renderer_ among
// them, were gone.
CanvasPane::~CanvasPane() {
    // The view refers to the renderer: it goes first.
    delete canvasView_;
    canvasView_ = nullptr;
}

std::shared_ptr<Document> CanvasPane::document() const {
    return canvasView_->document();
}

void CanvasPane::setDocument(const std::shared_ptr<Document>& document) {
    // The view first: its tools finish what is open on the document being left while the
    // renderer still draws that document.
    canvasView_->setDocument(document);
    renderer_->setDocument(document);
    // Comes before the indicators are placed, because their knobs are worked out from the zoom and
    // offset it may change.
    canvasView_->checkInitialZoom();
    updateScrollIndicators();
    canvasView_->setNeedsDisplay();
}

void CanvasPane::setOnImageFileDropped(std::function<void(const QString&)> callback) {
    canvasView_->setOnImageFileDropped(std::move(callback));
}

void CanvasPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    canvasView_->setGeometry(0, 0, w, h);
    // Along the bottom, leaving the corner to the vertical one; along the right edge.
    horizontalIndicator_->setGeometry(3, h - 3 - kIndicatorThickness, std::max(0, w - 19),
                                      kIndicatorThickness);
    // The horizontal indicator ends at w - 16 and this one begins at w - 13, so they never meet;
    // the lower bound of 0 keeps a tiny pane from giving a negative length.
    verticalIndicator_->setGeometry(w - 3 - kIndicatorThickness, 3, kIndicatorThickness,
                                    std::max(0, h - 19));
    canvasView_->checkInitialZoom();
    updateScrollIndicators();
}

void CanvasPane::updateScrollIndicators() {
    const std::shared_ptr<Document> document = canvasView_->document();
    if (!document) {
        horizontalIndicator_->hide();
        verticalIndicator_->hide();
        return;
    }
    const double zoom = document->zoom();
    const auto place = [zoom](OverlayScrollIndicator& indicator, double viewLength,
                              double canvasLength, double offset) {
        const double visible = viewLength / zoom;
        // The whole axis fits in the view, so there is nothing to scroll; clampViewportOffset()
        // holds the offset at 0 in the same case.
        if (visible >= canvasLength) {
            indicator.hide();
            return;
        }
        indicator.show();
        indicator.raise();
        // The offset can run half a view past either edge, so the full scroll extent is the canvas
        // plus one view: 200 visible pixels of 1000 give 200 / 1200, about 0.17.
        indicator.setKnobProportion(std::min(visible / (visible + canvasLength), 1.0));
        // The value is where the view's centre lies along the canvas. With 200 of 1000 pixels
        // visible, offset -100 gives 0, 400 gives 0.5 and 900 gives 1.
        indicator.setValue(std::clamp((offset + visible / 2) / canvasLength, 0.0, 1.0));
    };
    place(*horizontalIndicator_, canvasView_->width(), static_cast<double>(document->canvasWidth()),
          document->viewportOffset().x());
    place(*verticalIndicator_, canvasView_->height(), static_cast<double>(document->canvasHeight()),
          document->viewportOffset().y());
}

// The inverse of the indicator's placement, unclamped; the indicators are not refreshed, so
// the knob being dragged stays under the pointer.
void CanvasPane::indicatorMoved(bool horizontal, double value) {
    const std::shared_ptr<Document> document = canvasView_->document();
    if (!document)
        return;
    const double zoom = document->zoom();
    QPointF offset = document->viewportOffset();
    if (horizontal) {
        const double canvas = static_cast<double>(document->canvasWidth());
        // Value 0.5 on a 1000 pixel canvas with 200 visible gives 500 - 100 = 400, the offset that
        // updateScrollIndicators() shows as 0.5. Values in 0...1 stay within the limits of
        // clampViewportOffset() while the canvas is larger than the view.
        offset.setX(canvas * value - canvasView_->width() / zoom / 2);
    } else {
        const double canvas = static_cast<double>(document->canvasHeight());
        offset.setY(canvas * value - canvasView_->height() / zoom / 2);
    }
    document->setViewportOffset(offset);
    canvasView_->setNeedsDisplay();
}

}  // namespace velvik
