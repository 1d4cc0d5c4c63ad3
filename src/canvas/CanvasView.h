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
// stack), holds the temporary hand while the shell reports Space held, answers for the edits
// its handlers keep open, and carries out the zoom requests posted by the menus. Its only key
// of its own is Ctrl+= (zoom in); every other key of the editor is the shell's.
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

    // ---- what the shell asks of the canvas ----

    // Whether an edit is open on the canvas: a drag under way, or the current handler's open
    // edit (a free transform, an open polygon).
    bool hasOpenEdit() const;
    // Ends what is open: a drag under way is finished as if released (its undo step lands
    // now), then the current handler's open edit ends the way leaving the tool ends it.
    void finishOpenEdits();
    // Offers a generic request to the current tool, after finishing a drag under way as if
    // released. True when the tool took it.
    bool offerRequest(ToolRequest request);

    // Space, pressed or released, for the temporary hand; the shell sends it whatever has the
    // focus. The current handler sees it first (a marquee being dragged moves with Space).
    // Otherwise the first press pushes the hand unless it is current, and a release pops the
    // tool stack. A release is taken as final only a moment later (kSpaceReleaseDelayMs) or at
    // the next press on the canvas: a press of Space that comes before then was the keyboard's
    // auto-repeat, which X11 may send as a release and a press at the same instant, and the
    // hand stays.
    void spaceKey(const ToolKeyEvent& event, bool pressed);
    static constexpr int kSpaceReleaseDelayMs = 50;
    // The longest background compression waits for a frame the canvas owes.
    static constexpr int kFrameHoldLimitMs = 250;

    // The layer preview the frames show, set by a tool or by the shell (a Levels adjustment).
    const std::optional<LayerPreview>& layerPreview() const;

    // Called before a press with a tool that may change the document starts its gesture, so
    // that the shell ends edits left open on the document elsewhere (a Levels preview) first.
    void setOnEditStarting(std::function<void(Document& document)> callback) {
        onEditStarting_ = std::move(callback);
    }

    // The canvas's own keys, with a document shown and the canvas focused: Ctrl+= zooms in one
    // step about the centre (the menu's Zoom In is Ctrl++; "=" is the same key unshifted).
    struct OwnKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* meaning;
        void (*act)(CanvasView& view);
    };
    static const std::vector<OwnKey>& ownKeys();

    // Test seams: the keyboard's modifier state and the next-main-loop-turn scheduler.
    void setModifierSource(ModifierSource source) { modifierSource_ = std::move(source); }
    void setMainLoopScheduler(MainLoopScheduler scheduler) {
        mainLoopScheduler_ = std::move(scheduler);
    }
    // Whether the frame timer runs (false once the canvas is idle).
    bool isAnimating() const { return frameTimer_.isActive(); }

    // Whether the canvas has drawn the document as it is now (see CanvasRenderer).
    bool showsCurrentContent() const;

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
    int drawnLevel(const Document& document) const override;
    void setLayerPreview(std::optional<LayerPreview> preview) override;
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
    bool handleOwnKey(QKeyEvent* event);
    // A Space release waiting to be taken as final: takes effect now.
    void settleSpaceRelease();
    void magnify(QNativeGestureEvent* event);
    void addNotificationObservers();
    void watchDocument(Document* document);
    // A whole-layer edit of a large layer (an invert, a fill, a move, Levels) writes its result
    // into memory of the layer's size: held ready in the background while the document is
    // shown (and readied again after an edit took it), it is mapped by then instead of hundreds
    // of megabytes of fresh pages faulted in during the edit. Follows the document's size and
    // colour mode.
    void keepMemoryReadyForEdits();
    void drawFrame();
    // Background compression waits while the canvas owes a frame (from an input or a change
    // until the frame that shows it), so that a commit's first frame has the cores to itself.
    // A view that never paints lets it go after kFrameHoldLimitMs.
    void holdCompressionUntilFrame();
    void releaseFrameHold();
    std::vector<QString> acceptedDropPaths(const QMimeData* mimeData) const;

    CanvasRenderer& renderer_;
    const gpu::GpuContext& context_;
    ToolState& toolState_;
    std::weak_ptr<Document> document_;
    gpu::ReadyBlockHold memoryReadyForEdits_;
    std::vector<NotificationCenter::Token> notificationObservers_;
    std::function<void()> onScrollChanged_;
    std::function<void(const QString&)> onImageFileDropped_;
    std::function<void(Document&)> onEditStarting_;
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
    // The Space release that pops the hand on the next turn, unless a repeat press comes first.
    QTimer spaceRelease_;

    QTimer frameTimer_;
    // A BackgroundCompressor::Hold, its type erased so that this header keeps the pool's
    // threading headers out of moc's output, where they clash with Qt's "emit".
    std::shared_ptr<const void> frameHold_;
    QTimer frameHoldLimit_;
    gpu::TexturePtr drawable_;
    // Whether drawable_ holds a whole frame (a new drawable holds nothing to show yet).
    bool drawableHasFrame_ = false;
    std::vector<QMetaObject::Connection> documentConnections_;
};

}  // namespace velvik
