#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "gpu/GpuContext.h"

namespace velvik {

class CanvasRenderer;
class CanvasView;
class Document;
class OverlayScrollIndicator;
class ToolState;

// The main window's canvas area for the active document: the canvas view filling the pane,
// with a thin horizontal and vertical scroll indicator laid over its bottom and right edges.
// The pane owns the renderer, the view (with its tool handlers and their overlays) and the
// indicators; they are built once and re-targeted by setDocument, never rebuilt.
//
// Usage by the shell:
//   auto* pane = new CanvasPane(gpu::GpuContext::shared(), EditorState::shared().toolState());
//   pane->setOnImageFileDropped([](const QString& path) { /* import as a new document */ });
//   pane->setDocument(activeDocument);   // on every change of the active document
// Main thread only.
class CanvasPane final : public QWidget {
    Q_OBJECT

public:
    // context and toolState must outlive the pane.
    CanvasPane(const gpu::GpuContext& context, ToolState& toolState, QWidget* parent = nullptr);
    ~CanvasPane() override;

    // Shows document (held weakly; null shows nothing). A document shown for the first time
    // gets its initial zoom as soon as the pane has a size.
    void setDocument(const std::shared_ptr<Document>& document);
    std::shared_ptr<Document> document() const;

    // Called with the path of each image file (jpg, jpeg, png, tiff, tif, gif, heic, heif,
    // webp) dropped on the canvas, in order; the shell imports it and shows its own alert on
    // failure. Drops are refused while no callback is set.
    void setOnImageFileDropped(std::function<void(const QString& path)> callback);

    CanvasView& canvasView() const { return *canvasView_; }
    CanvasRenderer& renderer() const { return *renderer_; }
    OverlayScrollIndicator& horizontalIndicator() const { return *horizontalIndicator_; }
    OverlayScrollIndicator& verticalIndicator() const { return *verticalIndicator_; }

    // Shows, sizes and places the indicators for the document's zoom and offset (both hidden
    // without a document, each hidden on an axis where the whole canvas is visible).
    void updateScrollIndicators();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void indicatorMoved(bool horizontal, double value);

    std::unique_ptr<CanvasRenderer> renderer_;
    CanvasView* canvasView_;
    OverlayScrollIndicator* horizontalIndicator_;
    OverlayScrollIndicator* verticalIndicator_;
};

}  // namespace velvik
