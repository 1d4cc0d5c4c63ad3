#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/tools/CanvasToolHandler.h"
#include "canvas/tools/CanvasToolView.h"
#include "engine/NotificationCenter.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

class QMimeData;
class QNativeGestureEvent;

namespace velvik {

class CanvasRenderer;
class SelectionToolState;
class ToolState;

// The widget the active document is drawn on, and the one place where mouse, key, modifier,
// wheel, pinch and drop events on the canvas arrive. It owns one handler per canvas tool and
// sends each event to the handler of the current tool (the last entry of the tool state's
// stack); it handles Space (the temporary hand), the Ctrl zoom keys and Ctrl-Tab itself, and
// carries out the zoom requests posted by the menus.
//
// Drawing: every frame asks the renderer to draw into a BGRA8 drawable of the widget's size
// in device pixels and paints it as a QImage sharing the drawable's bytes. Frames run at the
// screen's rate only while something may change (an input event anywhere in the application,
// a change of the document, a handler's redraw request, the animated selection outline); once
// a frame comes back unchanged the frame timer stops, so an idle canvas costs nothing.
//
// The view keeps no copy of the current tool and holds its document weakly. Main thread only.
class CanvasView final : public QWidget, public CanvasToolView {
    Q_OBJECT

public:
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;
    using MainLoopScheduler = std::function<void(std::function<void()>)>;

    // renderer, context and toolState must outlive the view; the renderer is the one the
    // hosting pane owns. The handlers are made now; none is current until
    // syncCurrentToolHandler().
    CanvasView(CanvasRenderer& renderer, const gpu::GpuContext& context, ToolState& toolState,
               QWidget* parent = nullptr);
    ~CanvasView() override;

    std::shared_ptr<Document> document() const { return document_.lock(); }
    // Shows another document (or none). A gesture under way is ended first and every handler
    // is told, with the old document, that it is being left.
    void setDocument(const std::shared_ptr<Document>& document);

    // Called after the view or a tool changed the zoom or the viewport offset.
    void setOnScrollChanged(std::function<void()> callback) {
        onScrollChanged_ = std::move(callback);
    }
    // Called for each accepted image file dropped on the canvas, in the order dropped; the
    // shell imports it as a new document. Without a callback drops are refused.
    void setOnImageFileDropped(std::function<void(const QString& path)> callback) {
        onImageFileDropped_ = std::move(callback);
    }

    // Adds a handler (replacing the one of each tool it serves). The view owns it.
    void registerHandler(std::unique_ptr<CanvasToolHandler> handler);
    // The handler of a tool, or null (brush, eraser, or a tool not built into the program).
    CanvasToolHandler* handler(Tool tool) const;
    CanvasToolHandler* currentToolHandler() const { return currentToolHandler_; }
    SelectionToolState& selectionToolState() const { return *selectionToolState_; }
    // Makes the current tool's handler the current handler, deactivating the old one.
    void syncCurrentToolHandler();
    // Hands the handlers' distinct overlays to the renderer.
    void installToolOverlayLayers();

    // Zooms one table step (or to 100%) about the view's centre.
    void zoomStep(bool zoomIn);
    void zoomActualSize();
    void zoomToFit();
    // Applies the document's initial zoom once the view is shown with a size.
    void checkInitialZoom();

    // Whether the current tool's handler wants this key before the application's key
    // handling (an open polygon's Escape and Backspace). The shell asks before it handles
    // Escape, Backspace or Delete itself and then lets the key reach the canvas.
    bool toolCapturesKey(int key, Qt::KeyboardModifiers modifiers);

    // Test seams: the keyboard's modifier state and the next-main-loop-turn scheduler.
    void setModifierSource(ModifierSource source) { modifierSource_ = std::move(source); }
    void setMainLoopScheduler(MainLoopScheduler scheduler) {
        mainLoopScheduler_ = std::move(scheduler);
    }
    // Whether the frame timer runs (false once the canvas is idle).
    bool isAnimating() const { return frameTimer_.isActive(); }

    // The drop filter: accepted image file extensions, compared in lower case.
    static bool isAcceptedImageFile(const QString& path);

    // CanvasToolView
    QSizeF viewSize() const override;
    QPointF canvasOrigin(const Document& document) const override;
    std::optional<QPointF> viewToDocument(QPointF viewPoint) const override;
    std::optional<QPointF> documentToView(QPointF documentPoint) const override;
    std::optional<PixelPoint> viewToPixel(QPointF viewPoint) const override;
    QPointF clampViewportOffset(QPointF proposed, const Document& document) const override;
    bool compositeIfNeeded(Document& document) override;
    void setNeedsDisplay() override;
    void scrollChanged() override;
    void showCursor(const QCursor& cursor) override;
    Qt::KeyboardModifiers currentModifiers() const override;
    void runOnNextMainLoopTurn(std::function<void()> work) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ToolContext makeContext();
    Tool currentTool() const;
    void press(QMouseEvent* event);
    // Sends the active handler the mouse-up of its gesture at the last point it saw.
    void finishActiveGesture();
    void updateCursorPosition(QPointF viewPoint);
    void updateCursor();
    void modifiersChanged(Qt::KeyboardModifiers modifiers);
    bool handleShortcutKey(QKeyEvent* event);
    void magnify(QNativeGestureEvent* event);
    void addNotificationObservers();
    void watchDocument(Document* document);
    void drawFrame();
    std::vector<QString> acceptedDropPaths(const QMimeData* mimeData) const;

    CanvasRenderer& renderer_;
    const gpu::GpuContext& context_;
    ToolState& toolState_;
    std::weak_ptr<Document> document_;
    std::vector<NotificationCenter::Token> notificationObservers_;
    std::function<void()> onScrollChanged_;
    std::function<void(const QString&)> onImageFileDropped_;
    std::vector<std::unique_ptr<CanvasToolHandler>> ownedHandlers_;
    std::map<Tool, CanvasToolHandler*> toolHandlers_;
    CanvasToolHandler* activeHandler_ = nullptr;
    CanvasToolHandler* currentToolHandler_ = nullptr;
    std::shared_ptr<SelectionToolState> selectionToolState_;
    double scrollZoomAccumulator_ = 0;
    double magnifyAccumulator_ = 0;

    ModifierSource modifierSource_;
    MainLoopScheduler mainLoopScheduler_;
    // The last point sent to the active handler, for ending its gesture early.
    QPointF lastGesturePoint_;
    Qt::KeyboardModifiers lastGestureModifiers_ = Qt::NoModifier;
    // Click counting: the time and place of the last press.
    std::uint64_t lastPressTimestamp_ = 0;
    QPointF lastPressPoint_;
    int clickCount_ = 0;
    // Wheel events carry no phases on X11: a pause this long starts a new gesture.
    std::uint64_t lastWheelTimestamp_ = 0;

    QTimer frameTimer_;
    gpu::TexturePtr drawable_;
    // Whether drawable_ holds a whole frame (a new drawable holds nothing to show yet).
    bool drawableHasFrame_ = false;
    std::vector<QMetaObject::Connection> documentConnections_;
};

}  // namespace velvik
