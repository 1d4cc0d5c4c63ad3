/*
 * Feeds Qt mouse, key, wheel, pinch and drop events to the current tool's handler or to the
 * document's zoom and offset, and paints the picture the renderer draws into a texture kept here.
 * A change that needs a new picture calls setNeedsDisplay, which starts a timer asking for paints;
 * the loop runs on while the renderer answers drawn and stops at another answer. A left press
 * fixes the handler for the whole gesture in activeHandler_, and a tool change, a document change
 * or a tool request ends that gesture before going on. Handlers get a context built for the call,
 * so the document is looked up again through a weak pointer.
 */
#include "canvas/CanvasView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QTextEdit>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "canvas/CanvasGeometry.h"
#include "canvas/CanvasRenderer.h"
#include "canvas/ViewCompositor.h"
#include "canvas/tools/SelectionToolState.h"
#include "canvas/tools/ToolHandlerEnvironment.h"
#include "commands/LayerTextureSwap.h"
#include "engine/BackgroundCompressor.h"
#include "engine/Document.h"
#include "engine/Notifications.h"
#include "engine/ToolState.h"

namespace velvik {
namespace {

// A wheel gesture on X11 has no phases: a pause longer than this starts a new one.
constexpr std::uint64_t kWheelGesturePauseMs = 300;
// Pixels a second press may lie from the first and still count as a double click.
constexpr double kDoubleClickDistance = 4;

// Another key gives NoModifier, which converts to false, so the key events use the result both as
// a test and as the bit to add or clear.
Qt::KeyboardModifiers modifierOfKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        case Qt::Key_Meta:
            return Qt::MetaModifier;
        default:
            return Qt::NoModifier;
    }
}

// The modifiers that take part in key combinations: Ctrl, Alt, Shift, Meta and the keypad
// flag, so a keypad key never matches a plain combination.
Qt::KeyboardModifiers combinationModifiers(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                        Qt::MetaModifier | Qt::KeypadModifier);
}

// With no focus widget the casts pass null through and the answer is false.
bool isTextBeingEdited(QWidget* focus) {
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
           qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
}

}  // namespace

CanvasView::CanvasView(CanvasRenderer& renderer, const gpu::GpuContext& context,
                       ToolState& toolState, QWidget* parent)
    : QWidget(parent),
      renderer_(renderer),
      context_(context),
      toolState_(toolState),
      selectionToolState_(std::make_shared<SelectionToolState>(context)) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and both the hover calls to
    // the tool and the cursor position would stop.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself, with the frame or with the plain fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    addNotificationObservers();
    for (auto& handler : makeCanvasToolHandlers({context_, toolState_, selectionToolState_}))
        registerHandler(std::move(handler));

    spaceRelease_.setSingleShot(true);
    spaceRelease_.setInterval(kSpaceReleaseDelayMs);
    connect(&spaceRelease_, &QTimer::timeout, this, [this] { toolState_.popTemporaryTool(); });

    // Qt's default coarse timer may be up to 5% off its interval, which would make the frame pace
    // uneven.
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        // A hidden view gets no paint that could stop the loop: stop it here.
        if (!isVisible()) {
            frameTimer_.stop();
            releaseFrameHold();
        } else {
            update();
        }
    });
    // Upper bound for a hold whose paint never comes: compression goes on after this time even if
    // no frame was shown.
    frameHoldLimit_.setSingleShot(true);
    frameHoldLimit_.setInterval(kFrameHoldLimitMs);
    connect(&frameHoldLimit_, &QTimer::timeout, this, [this] { releaseFrameHold(); });
    // Any input in the application may change what the canvas shows (a panel's slider, a
    // menu command): wake the frame loop; it stops again after one unchanged frame.
    qApp->installEventFilter(this);
    // Levels made in the background replace what the view shows meanwhile.
    renderer_.setLevelsLandedHandler([view = QPointer<CanvasView>(this)] {
        // This runs on a worker thread, where the view must not be touched. The call is queued on
        // the application object, since the view may be gone by then, and the pointer is tested
        // only once the work runs on the main thread.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        QMetaObject::invokeMethod(
            application,
            [view] {
                if (view)
                    view->setNeedsDisplay();
            },
            Qt::QueuedConnection);
    });
}

// The renderer and the application object must still exist here. The event filter and the
// observers refer to this view, so both have to go before it does; a queued redraw that is still
// waiting finds its QPointer null.
CanvasView::~CanvasView() {
    renderer_.setLevelsLandedHandler(nullptr);
    qApp->removeEventFilter(this);
    for (NotificationCenter::Token token : notificationObservers_)
        NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- document and handlers ----

void CanvasView::setDocument(const std::shared_ptr<Document>& document) {
    const std::shared_ptr<Document> old = document_.lock();
    if (old == document)
        return;
    // This must come before document_ changes: the closing mouseUp gets its document from
    // makeContext, and later it would end the old document's gesture on the new one.
    finishActiveGesture();
    {
        // The strong reference in old keeps the leaving document alive until the handlers and the
        // selection state have let go of it.
        const ToolContext leaving{this, old};
        for (auto& handler : ownedHandlers_)
            handler->documentWillChange(leaving);
        selectionToolState_->documentWillChange();
    }
    // Otherwise the old document, which may live on elsewhere, would keep waking this view's frame
    // loop.
    for (const auto& connection : documentConnections_)
        disconnect(connection);
    documentConnections_.clear();
    document_ = document;
    if (document)
        watchDocument(document.get());
    keepMemoryReadyForEdits();
    updateCursor();
    setNeedsDisplay();
}

// Keeps one block of memory ready, of the size a replacement layer texture of this document needs.
// Only the byte size is compared, so moving to another document of equal size keeps the block.
// Without a document the wanted size is 0 and a held block is let go.
void CanvasView::keepMemoryReadyForEdits() {
    const std::shared_ptr<Document> document = document_.lock();
    const std::size_t bytes = document ? replacementLayerTextureBytes(*document) : 0;
    if (bytes == memoryReadyForEdits_.bytes())
        return;
    memoryReadyForEdits_ = {};  // the old size's block goes before the new size's is readied
    if (document)
        memoryReadyForEdits_ = holdReplacementLayerTextureReady(*document, context_);
}

void CanvasView::watchDocument(Document* document) {
    // Every change that can alter the picture restarts the frame loop.
    const auto wake = [this] { setNeedsDisplay(); };
    // The braces form a single initializer list, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&Document::needsCompositingChanged, &Document::rootNodesChanged,
                        &Document::compositedTextureChanged, &Document::checkerboardTextureChanged,
                        &Document::zoomLevelIndexChanged, &Document::customZoomLevelChanged,
                        &Document::viewportOffsetChanged, &Document::selectionChanged,
                        &Document::channelVisibilityChanged, &Document::canvasWidthChanged,
                        &Document::canvasHeightChanged})
        documentConnections_.push_back(connect(document, signal, this, wake));
    // The readied block is measured again after these changes. Width and height stand in both
    // lists because they alter the picture as well.
    for (auto signal : {&Document::canvasWidthChanged, &Document::canvasHeightChanged,
                        &Document::colorModeChanged}) {
        documentConnections_.push_back(
            connect(document, signal, this, [this] { keepMemoryReadyForEdits(); }));
    }
}

// The map holds plain pointers and ownedHandlers_ owns the objects. Growing that vector moves only
// the unique_ptrs, so the map's pointers stay valid. When two handlers claim the same tool, the
// one registered last gets it.
void CanvasView::registerHandler(std::unique_ptr<CanvasToolHandler> handler) {
    for (Tool tool : handler->supportedTools())
        toolHandlers_[tool] = handler.get();
    ownedHandlers_.push_back(std::move(handler));
}

// Null means that no handler serves the tool, which callers have to allow for.
CanvasToolHandler* CanvasView::handler(Tool tool) const {
    const auto it = toolHandlers_.find(tool);
    return it == toolHandlers_.end() ? nullptr : it->second;
}

Tool CanvasView::currentTool() const {
    return toolState_.currentTool();
}

// The document in the context is null when none is shown or when it has been destroyed.
ToolContext CanvasView::makeContext() {
    return {this, document_.lock()};
}

// Brings currentToolHandler_ in line with the tool state. Two tools served by one handler count as
// no change: it is neither deactivated nor activated, and its gesture goes on.
void CanvasView::syncCurrentToolHandler() {
    CanvasToolHandler* next = handler(currentTool());
    if (currentToolHandler_ == next)
        return;
    // A gesture the old handler started cannot be continued by the new one: end it now, so
    // its undo record, overlay and continuous edit are closed.
    finishActiveGesture();
    if (currentToolHandler_)
        currentToolHandler_->deactivate(makeContext());
    // Set before activate runs, so a tool notification sent from inside activate finds nothing
    // left to switch and returns.
    currentToolHandler_ = next;
    if (next)
        next->activate(makeContext());
    setNeedsDisplay();
}

// Ends an open gesture without a release event, using the last point and modifiers the gesture
// reported. Unlike mouseReleaseEvent it does not ask whether the handler serves the current tool,
// because after a tool change the tool state already names the new one.
void CanvasView::finishActiveGesture() {
    CanvasToolHandler* handler = activeHandler_;
    if (!handler)
        return;
    // Cleared first, so that a call coming back here from within mouseUp does not end the same
    // gesture twice.
    activeHandler_ = nullptr;
    handler->mouseUp({lastGesturePoint_, lastGestureModifiers_, 1}, makeContext());
}

// The order of registration becomes the drawing order, later overlays on top. Handlers may share
// an overlay; it is listed once, at its first place, and so is not drawn twice.
void CanvasView::installToolOverlayLayers() {
    std::vector<std::shared_ptr<CanvasViewLayer>> overlays;
    for (const auto& handler : ownedHandlers_) {
        std::shared_ptr<CanvasViewLayer> overlay = handler->overlayLayer();
        if (overlay && std::find(overlays.begin(), overlays.end(), overlay) == overlays.end())
            overlays.push_back(std::move(overlay));
    }
    renderer_.setToolOverlayLayers(std::move(overlays));
}

// ---- geometry ----

QSizeF CanvasView::viewSize() const {
    return QSizeF(size());
}

QPointF CanvasView::canvasOrigin(const Document& document) const {
    return CanvasGeometry::of(document, viewSize()).canvasOrigin();
}

// The geometry is worked out anew on each call from the document and the view's present size, so
// there is no cached mapping to refresh after a zoom, scroll or resize. An empty result means
// there is no document.
std::optional<QPointF> CanvasView::viewToDocument(QPointF viewPoint) const {
    if (auto document = document_.lock())
        return CanvasGeometry::of(*document, viewSize()).viewToDocument(viewPoint);
    return std::nullopt;
}

std::optional<QPointF> CanvasView::documentToView(QPointF documentPoint) const {
    if (auto document = document_.lock())
        return CanvasGeometry::of(*document, viewSize()).documentToView(documentPoint);
    return std::nullopt;
}

std::optional<PixelPoint> CanvasView::viewToPixel(QPointF viewPoint) const {
    if (auto document = document_.lock())
        return CanvasGeometry::of(*document, viewSize()).viewToPixel(viewPoint);
    return std::nullopt;
}

QPointF CanvasView::clampViewportOffset(QPointF proposed, const Document& document) const {
    return CanvasGeometry::of(document, viewSize()).clampViewportOffset(proposed);
}

bool CanvasView::showsCurrentContent() const {
    return renderer_.showsCurrentContent();
}

bool CanvasView::compositeIfNeeded(Document& document) {
    return renderer_.compositeIfNeeded(document);
}

// Answers without drawing, from the zoom and the device pixel ratio alone; the other uniforms keep
// their defaults. A level n stands for 2^n document pixels per texel side, so at level 2 one texel
// covers 4 by 4 document pixels.
int CanvasView::drawnLevel(const Document& document) const {
    gpu::CanvasViewUniforms uniforms;
    uniforms.zoom = document.zoom();
    uniforms.scaleFactor = devicePixelRatioF();
    return ViewCompositor::levelFor(uniforms);
}

const std::optional<LayerPreview>& CanvasView::layerPreview() const {
    return renderer_.layerPreview();
}

// The renderer only forgets its last frame's inputs here; the new picture appears because a paint
// is asked for as well.
void CanvasView::setLayerPreview(std::optional<LayerPreview> preview) {
    renderer_.setLayerPreview(std::move(preview));
    setNeedsDisplay();
}

void CanvasView::scrollChanged() {
    if (onScrollChanged_)
        onScrollChanged_();
}

void CanvasView::showCursor(const QCursor& cursor) {
    QWidget::setCursor(cursor);
}

// Asks the window system for the keys held now. The state kept from the last input event could be
// stale when the cursor is updated by a notification.
Qt::KeyboardModifiers CanvasView::currentModifiers() const {
    return modifierSource_ ? modifierSource_() : QGuiApplication::queryKeyboardModifiers();
}

// Qt drops the queued call if this view is destroyed first. A scheduler that has been set gives no
// such promise, so work passed here should guard its own use of the view, as showEvent does with a
// QPointer.
void CanvasView::runOnNextMainLoopTurn(std::function<void()> work) {
    if (mainLoopScheduler_) {
        mainLoopScheduler_(std::move(work));
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ---- zoom ----

void CanvasView::zoomStep(bool zoomIn) {
    auto document = document_.lock();
    if (!document)
        return;
    const QSizeF size = viewSize();
    // The view's middle is the point to zoom about: (400, 300) in a view of 800 by 600. The wheel
    // and the pinch pass the pointer's position instead.
    zoomAboutViewPoint(*document, size, {size.width() / 2, size.height() / 2},
                       [zoomIn](Document& d) { zoomIn ? d.zoomIn() : d.zoomOut(); });
    setNeedsDisplay();
    scrollChanged();
}

void CanvasView::zoomActualSize() {
    auto document = document_.lock();
    if (!document)
        return;
    const QSizeF size = viewSize();
    zoomAboutViewPoint(*document, size, {size.width() / 2, size.height() / 2},
                       [](Document& d) { d.zoomActualSize(); });
    setNeedsDisplay();
    scrollChanged();
}

void CanvasView::zoomToFit() {
    auto document = document_.lock();
    if (!document)
        return;
    document->zoomToFit(width(), height());
    setNeedsDisplay();
    scrollChanged();
}

// Does nothing until the document, its pending request and a real view size are all there, so it
// can be called early and again later.
void CanvasView::checkInitialZoom() {
    auto document = document_.lock();
    // A view that is not shown yet does not have its real size.
    if (!document || !document->needsInitialZoom() || !isVisible() || width() <= 0 || height() <= 0)
        return;
    document->applyInitialZoom(width(), height());
    setNeedsDisplay();
    scrollChanged();
}

// ---- drawing ----

void CanvasView::holdCompressionUntilFrame() {
    // A hold already taken is neither renewed nor extended, so steady input cannot put compression
    // off beyond the limit counted from the first call. A hidden view takes none, since no paint
    // would end it.
    if (frameHold_ || !isVisible())
        return;
    frameHold_ = std::make_shared<const BackgroundCompressor::Hold>(BackgroundCompressor::shared());
    frameHoldLimit_.start();
}

// Harmless without a hold; the paint, the time limit and the hidden-view check may each get here
// first.
void CanvasView::releaseFrameHold() {
    frameHoldLimit_.stop();
    frameHold_.reset();
}

void CanvasView::setNeedsDisplay() {
    holdCompressionUntilFrame();
    // A running timer is left alone: restarting it on each call would push the next tick back
    // again and again under steady input.
    if (!frameTimer_.isActive()) {
        const QScreen* display = screen();
        // A missing screen or a rate of 1 or less counts as 60 Hz. That gives 1000 / 60 = 16.7,
        // rounded to 17 ms; 144 Hz gives 7 ms. The lower bound of 1 keeps a very high rate from
        // rounding to 0, which would fire on every turn of the event loop.
        const double rate = display && display->refreshRate() > 1 ? display->refreshRate() : 60;
        frameTimer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
    }
    update();
}

void CanvasView::paintEvent(QPaintEvent*) {
    // The renderer waits for its command buffer to complete, so the bytes read below belong to a
    // finished frame. The compression hold is dropped only after that, so the work it held back
    // does not compete with this frame.
    drawFrame();
    releaseFrameHold();
    QPainter painter(this);
    // A texture just made for a new size holds no picture until a frame has been drawn into it, so
    // a plain colour is painted meanwhile.
    if (!drawable_ || !drawableHasFrame_) {
        painter.fillRect(rect(), QColor(148, 148, 156));
        return;
    }
    // Premultiplied BGRA8 rows are ARGB32_Premultiplied on little-endian machines, and every
    // frame is opaque (the background layer covers the whole view), so the image shares the
    // drawable's bytes as RGB32: Qt then copies the rows instead of blending them.
    QImage image(reinterpret_cast<const uchar*>(drawable_->deviceData()),
                 static_cast<int>(drawable_->width()), static_cast<int>(drawable_->height()),
                 static_cast<qsizetype>(drawable_->bytesPerRow()), QImage::Format_RGB32);
    // Makes Qt lay the image out in view points. At a ratio of 2, an 800 point view has a 1600
    // pixel texture, which would otherwise be drawn at twice its size. The image only borrows the
    // texture's bytes, so drawable_ must not be replaced before drawImage returns.
    image.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(QPointF(0, 0), image);
}

void CanvasView::drawFrame() {
    const double scale = devicePixelRatioF();
    // Rounded to the nearest pixel, since fractional ratios rarely fit: 801 points at 1.5 are
    // 1201.5, so the texture is 1202 wide.
    const auto pixelWidth = static_cast<std::int64_t>(std::lround(width() * scale));
    const auto pixelHeight = static_cast<std::int64_t>(std::lround(height() * scale));
    if (pixelWidth <= 0 || pixelHeight <= 0) {
        // An empty view has nothing to draw; the next resizeEvent starts the loop again.
        frameTimer_.stop();
        return;
    }
    if (!drawable_ || drawable_->width() != pixelWidth || drawable_->height() != pixelHeight) {
        drawable_ = context_.device->makeTexture({gpu::PixelFormat::BGRA8Unorm, pixelWidth,
                                                  pixelHeight, gpu::StorageMode::Private,
                                                  gpu::TextureUsageRenderTarget});
        drawableHasFrame_ = false;
        // Told here as well because draw returns before recording the size when there is no
        // document to show.
        renderer_.setViewportSize(
            QSizeF(static_cast<double>(pixelWidth), static_cast<double>(pixelHeight)));
    }
    if (!drawable_) {
        // Without a texture the loop stops instead of trying again on each tick; the next change
        // or input makes another attempt.
        frameTimer_.stop();
        return;
    }
    // Only a frame that drew something new keeps the loop running: an unchanged frame, or
    // one that cannot be drawn (no document), lets the canvas go idle.
    const CanvasRenderer::FrameResult result = renderer_.draw(drawable_, scale);
    // An unchanged answer leaves the flag as it is: the renderer gives it only for the texture
    // that already holds the last drawn frame.
    if (result == CanvasRenderer::FrameResult::drawn)
        drawableHasFrame_ = true;
    else
        frameTimer_.stop();
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setNeedsDisplay();
}

void CanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once in a window the view has its real size: apply a pending initial zoom then.
    QPointer<CanvasView> self(this);
    runOnNextMainLoopTurn([self] {
        if (self)
            self->checkInitialZoom();
    });
}

// Sees events for all objects of the application and hands on the base class's answer, so it
// swallows none. Qt may pass one input through here several times, for the window and then for
// widgets; the repeats change nothing once the hold is taken and the timer runs.
bool CanvasView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            // Before the input reaches its receiver: an edit it commits queues its snapshot's
            // compression behind the frame that shows the edit.
            holdCompressionUntilFrame();
            if (!frameTimer_.isActive() && isVisible())
                setNeedsDisplay();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- mouse ----

void CanvasView::press(QMouseEvent* event) {
    const QPointF point = event->position();
    const std::uint64_t timestamp = event->timestamp();
    // Each press is compared with the one before it, so counts go on past 2. With an interval of
    // 400 ms, presses at 1000, 1200 and 1500 on one spot count 1, 2 and 3. The subtraction is
    // unsigned: a timestamp that runs backwards becomes a huge gap and starts again at 1.
    const bool continues =
        clickCount_ > 0 &&
        timestamp - lastPressTimestamp_ <=
            static_cast<std::uint64_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
        std::hypot(point.x() - lastPressPoint_.x(), point.y() - lastPressPoint_.y()) <=
            kDoubleClickDistance;
    clickCount_ = continues ? clickCount_ + 1 : 1;
    lastPressTimestamp_ = timestamp;
    lastPressPoint_ = point;

    // A Space release still waiting was a real one: the press goes to the tool under it.
    settleSpaceRelease();
    // Looked up only after the Space release is settled, because that can change the current tool.
    CanvasToolHandler* handler = this->handler(currentTool());
    if (!handler) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Closes a gesture whose release never arrived, before its handler is replaced.
    finishActiveGesture();
    // Must run before mouseDown, so the callback still sees the document as it was before the
    // edit.
    if (handler->pressChangesDocument() && onEditStarting_) {
        if (const std::shared_ptr<Document> document = document_.lock())
            onEditStarting_(*document);
    }
    // The gesture is recorded before the handler runs, so that if mouseDown itself leads to a tool
    // or document change, finishActiveGesture can close it at the right point.
    activeHandler_ = handler;
    lastGesturePoint_ = point;
    lastGestureModifiers_ = event->modifiers();
    handler->mouseDown({point, event->modifiers(), clickCount_}, makeContext());
    setNeedsDisplay();
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(event);
}

// Qt turns the second press of a double click into this event; it is still a press.
void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    // Done before the drag and hover cases part, so the reported position follows the pointer in
    // both.
    updateCursorPosition(point);
    const ToolMouseEvent toolEvent{point, event->modifiers(), 1};
    if (event->buttons() & Qt::LeftButton) {
        // The drag stays with the handler that took the press, as long as it still serves the
        // current tool. The point is stored first, so an early end of the gesture closes it where
        // the pointer last was.
        if (activeHandler_ && activeHandler_->supports(currentTool())) {
            lastGesturePoint_ = point;
            lastGestureModifiers_ = event->modifiers();
            activeHandler_->mouseDragged(toolEvent, makeContext());
        } else {
            QWidget::mouseMoveEvent(event);
        }
        return;
    }
    if (CanvasToolHandler* handler = this->handler(currentTool()))
        handler->mouseMoved(toolEvent, makeContext());
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !activeHandler_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    CanvasToolHandler* handler = activeHandler_;
    // Cleared before mouseUp, so a tool change made in there does not send the handler a second
    // one.
    activeHandler_ = nullptr;
    if (handler->supports(currentTool()))
        handler->mouseUp({event->position(), event->modifiers(), 1}, makeContext());
    setNeedsDisplay();
    // Posted after mouseUp, when the handler has finished. It follows each gesture ended by a
    // release, even one that altered nothing.
    NotificationCenter::defaultCenter().post(notifications::canvasEditEnded);
}

void CanvasView::leaveEvent(QEvent* event) {
    if (auto document = document_.lock())
        document->setCursorDocumentPosition(std::nullopt);
    QWidget::leaveEvent(event);
}

void CanvasView::updateCursorPosition(QPointF viewPoint) {
    auto document = document_.lock();
    if (!document)
        return;
    // The document gets the pixel's whole coordinates, not the exact pointer position; an empty
    // result clears the position.
    const std::optional<PixelPoint> pixel = viewToPixel(viewPoint);
    document->setCursorDocumentPosition(
        pixel ? std::optional<QPointF>(
                    QPointF(static_cast<double>(pixel->x), static_cast<double>(pixel->y)))
              : std::nullopt);
}

void CanvasView::updateCursor() {
    // The tool, the document or the modifiers may have changed since the cache was filled, so the
    // handler must not choose a cursor from it.
    selectionToolState_->clearHoverCache();
    CanvasToolHandler* handler = this->handler(currentTool());
    if (!handler) {
        unsetCursor();
        return;
    }
    QWidget::setCursor(handler->cursor(currentTool(), currentModifiers(), makeContext()));
}

// ---- keys ----

bool CanvasView::event(QEvent* event) {
    // QWidget has no handler of its own for native gestures, so they are picked out here. They
    // count as handled even when magnify has no use for them.
    if (event->type() == QEvent::NativeGesture) {
        magnify(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

// An edit is open while a mouse gesture runs, or when the current handler keeps one going between
// gestures.
bool CanvasView::hasOpenEdit() const {
    if (activeHandler_)
        return true;
    const CanvasToolHandler* current = handler(currentTool());
    return current && current->hasOpenEdit();
}

// The gesture ends first, since its mouseUp may still add to the edit that finishOpenEdit then
// closes.
void CanvasView::finishOpenEdits() {
    finishActiveGesture();
    if (CanvasToolHandler* current = handler(currentTool()))
        current->finishOpenEdit(makeContext());
    setNeedsDisplay();
}

// The running gesture is ended even if the handler then refuses the request. The result tells the
// caller whether the tool took it; only then is the end of an edit announced.
bool CanvasView::offerRequest(ToolRequest request) {
    finishActiveGesture();
    CanvasToolHandler* current = handler(currentTool());
    const bool taken = current && current->handleRequest(request, makeContext());
    setNeedsDisplay();
    if (taken)
        NotificationCenter::defaultCenter().post(notifications::canvasEditEnded);
    return taken;
}

// Holding Space switches to the hand tool, unless the current handler takes the key. A release
// does not switch back at once but starts spaceRelease_. If a press follows before it runs out,
// the pair was auto-repeat and the hand stays; if none does, the timer restores the former tool.
void CanvasView::spaceKey(const ToolKeyEvent& event, bool pressed) {
    CanvasToolHandler* current = handler(currentTool());
    if (pressed) {
        if (current && current->keyDown(event, makeContext()))
            return;
        if (spaceRelease_.isActive()) {
            // The release just before was half of an auto-repeat: the key is still held.
            spaceRelease_.stop();
            return;
        }
        if (!event.isAutoRepeat && currentTool() != Tool::hand)
            toolState_.pushTemporaryTool(Tool::hand);
        return;
    }
    if (event.isAutoRepeat)
        return;
    if (current && current->keyUp(event, makeContext()))
        return;
    spaceRelease_.start();
}

// Does at once what the timer would do later. Without a waiting release it does nothing, so a
// Space key still held keeps its temporary tool.
void CanvasView::settleSpaceRelease() {
    if (!spaceRelease_.isActive())
        return;
    spaceRelease_.stop();
    toolState_.popTemporaryTool();
}

// An entry matches only when the key and the whole set of combination modifiers are equal: Ctrl
// and = zooms in, but the same key from the keypad or with Alt added does not.
const std::vector<CanvasView::OwnKey>& CanvasView::ownKeys() {
    static const std::vector<OwnKey> keys = {
        {Qt::Key_Equal, Qt::ControlModifier, "zoom in",
         [](CanvasView& view) { view.zoomStep(true); }},
    };
    return keys;
}

// The handler learns of the change first, so the cursor it is then asked for can depend on it.
void CanvasView::modifiersChanged(Qt::KeyboardModifiers modifiers) {
    if (CanvasToolHandler* handler = this->handler(currentTool()))
        handler->flagsChanged(modifiers, makeContext());
    updateCursor();
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
    if (const Qt::KeyboardModifiers modifier = modifierOfKey(event->key())) {
        // The key's own bit is added here and cleared on release, so the result does not depend on
        // whether the event counts its own key. Shift pressed while Ctrl is held gives Ctrl and
        // Shift; releasing it gives Ctrl.
        if (!event->isAutoRepeat())
            modifiersChanged(combinationModifiers(event->modifiers()) | modifier);
        return;
    }
    // The current tool has the first say, then the view's own keys; what neither takes goes to
    // QWidget, which leaves it for the parent.
    const ToolKeyEvent toolEvent{event->key(), event->modifiers(), event->isAutoRepeat()};
    if (CanvasToolHandler* handler = this->handler(currentTool());
        handler && handler->keyDown(toolEvent, makeContext()))
        return;
    if (handleOwnKey(event))
        return;
    QWidget::keyPressEvent(event);
}

bool CanvasView::handleOwnKey(QKeyEvent* event) {
    if (!document_.lock())
        return false;
    const Qt::KeyboardModifiers modifiers = combinationModifiers(event->modifiers());
    for (const OwnKey& own : ownKeys()) {
        if (own.key != event->key() || own.modifiers != modifiers)
            continue;
        own.act(*this);
        return true;
    }
    return false;
}

void CanvasView::keyReleaseEvent(QKeyEvent* event) {
    // X11 repeats a held key as release-press pairs: a repeated release is no release.
    if (event->isAutoRepeat())
        return;
    if (const Qt::KeyboardModifiers modifier = modifierOfKey(event->key())) {
        modifiersChanged(combinationModifiers(event->modifiers()) & ~modifier);
        return;
    }
    const ToolKeyEvent toolEvent{event->key(), event->modifiers(), false};
    if (CanvasToolHandler* handler = this->handler(currentTool());
        handler && handler->keyUp(toolEvent, makeContext()))
        return;
    QWidget::keyReleaseEvent(event);
}

// ---- wheel and pinch ----

void CanvasView::wheelEvent(QWheelEvent* event) {
    auto document = document_.lock();
    if (!document)
        return;
    const bool precise = !event->pixelDelta().isNull();
    // Precise deltas are pixels; a wheel notch (120 eighths of a degree) counts 40.
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0 * 40.0;
    const std::uint64_t timestamp = event->timestamp();
    const bool newGesture = event->phase() == Qt::ScrollBegin ||
                            (event->phase() == Qt::NoScrollPhase &&
                             timestamp - lastWheelTimestamp_ > kWheelGesturePauseMs);
    lastWheelTimestamp_ = timestamp;

    if (!(event->modifiers() & Qt::AltModifier)) {
        // The offset is in document units, so the same turn moves the picture equally far on
        // screen at each zoom: a notch of 40 changes the offset by 40 at zoom 1 and by 20 at zoom
        // 2.
        const double zoom = document->zoom();
        document->setViewportOffset(
            clampViewportOffset({document->viewportOffset().x() - delta.x() / zoom,
                                 document->viewportOffset().y() - delta.y() / zoom},
                                *document));
        setNeedsDisplay();
        scrollChanged();
        event->accept();
        return;
    }
    // Leftover travel from an earlier gesture must not count towards this one's first step.
    if (newGesture)
        scrollZoomAccumulator_ = 0;
    // Some X11 set-ups turn an Alt-wheel into a horizontal one; either axis zooms.
    scrollZoomAccumulator_ += delta.y() != 0 ? delta.y() : delta.x();
    // A full notch of 40 passes 20 and zooms one step by itself. A fine wheel sending 15 eighths
    // of a degree adds 5 each time and zooms on the fifth event, at 25. The total then starts from
    // 0, so one event never makes more than one step.
    const double threshold = precise ? 50 : 20;
    if (std::abs(scrollZoomAccumulator_) > threshold) {
        const bool zoomIn = scrollZoomAccumulator_ > 0;
        scrollZoomAccumulator_ = 0;
        zoomAboutViewPoint(*document, viewSize(), event->position(),
                           [zoomIn](Document& d) { zoomIn ? d.zoomIn() : d.zoomOut(); });
        scrollChanged();
        setNeedsDisplay();
    }
    if (event->phase() == Qt::ScrollEnd)
        scrollZoomAccumulator_ = 0;
    event->accept();
}

void CanvasView::magnify(QNativeGestureEvent* event) {
    auto document = document_.lock();
    if (!document)
        return;
    switch (event->gestureType()) {
        case Qt::BeginNativeGesture:
            magnifyAccumulator_ = 0;
            return;
        case Qt::EndNativeGesture:
            magnifyAccumulator_ = 0;
            return;
        case Qt::ZoomNativeGesture:
            break;
        default:
            return;
    }
    // The gesture sends small scale changes that are added up until they pass 0.2 either way:
    // three of 0.08 make 0.24 and give one step.
    magnifyAccumulator_ += event->value();
    const QPointF anchor = event->position();
    if (magnifyAccumulator_ > 0.2) {
        // Cleared even when the zoom is already at its limit, so a pinch that turns round need not
        // first work off travel that had no effect.
        magnifyAccumulator_ = 0;
        if (document->zoomLevelIndex() < Document::kMaxZoomIndex) {
            zoomAboutViewPoint(*document, viewSize(), anchor, [](Document& d) { d.zoomIn(); });
            scrollChanged();
        }
        setNeedsDisplay();
    } else if (magnifyAccumulator_ < -0.2) {
        magnifyAccumulator_ = 0;
        if (document->zoomLevelIndex() >= 1) {
            zoomAboutViewPoint(*document, viewSize(), anchor, [](Document& d) { d.zoomOut(); });
            scrollChanged();
        }
        setNeedsDisplay();
    }
}

// ---- notifications ----

void CanvasView::addNotificationObservers() {
    // The observers ignore the document a notification carries and act on what this view shows.
    // Their tokens are kept for the destructor.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto observe = [&](const QString& name, std::function<void()> effect) {
        notificationObservers_.push_back(
            center.addObserver(name, this, [effect = std::move(effect)](Document*) { effect(); }));
    };
    observe(notifications::focusCanvas, [this] {
        // A request to focus the canvas must not pull the focus out of a field the user is typing
        // in.
        if (!isTextBeingEdited(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
    });
    observe(notifications::zoomIn, [this] { zoomStep(true); });
    observe(notifications::zoomOut, [this] { zoomStep(false); });
    observe(notifications::zoomActualSize, [this] { zoomActualSize(); });
    observe(notifications::zoomFitOnScreen, [this] { zoomToFit(); });
    observe(notifications::toolChanged, [this] {
        // The cursor is looked up by the current tool, not through currentToolHandler_, so it is
        // already the new tool's before the handlers are switched.
        updateCursor();
        syncCurrentToolHandler();
    });
    // Activates the move handler again without deactivating it, so its activate must cope with
    // being called while it is already active. With another tool current nothing happens.
    const auto refreshMoveTool = [this] {
        if (currentTool() == Tool::move)
            if (CanvasToolHandler* move = handler(Tool::move))
                move->activate(makeContext());
    };
    observe(notifications::undoRedoPerformed, refreshMoveTool);
    observe(notifications::activeLayerChanged, refreshMoveTool);
}

// ---- drops ----

bool CanvasView::isAcceptedImageFile(const QString& path) {
    // Only the name's last suffix counts, in either case: photo.JPG passes, photo.png.zip does
    // not. The contents are not looked at, so a passed file may still fail to import.
    static const QStringList kExtensions = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("gif"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp")};
    return kExtensions.contains(QFileInfo(path).suffix().toLower());
}

// An empty result is how the drag events learn to refuse, also when no callback is set. In a mixed
// drop the other files and remote addresses are left out and the accepted ones keep their order.
std::vector<QString> CanvasView::acceptedDropPaths(const QMimeData* mimeData) const {
    std::vector<QString> paths;
    if (!mimeData || !mimeData->hasUrls() || !onImageFileDropped_)
        return paths;
    for (const QUrl& url : mimeData->urls()) {
        if (url.isLocalFile() && isAcceptedImageFile(url.toLocalFile()))
            paths.push_back(url.toLocalFile());
    }
    return paths;
}

void CanvasView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptedDropPaths(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Qt asks again as the pointer moves, so the answer given on entering is repeated here.
void CanvasView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptedDropPaths(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CanvasView::dropEvent(QDropEvent* event) {
    // The paths are copied out before the first callback, so the loop does not depend on the
    // event's data while imports run. A list that is not empty also means that the callback is
    // set.
    const std::vector<QString> paths = acceptedDropPaths(event->mimeData());
    if (paths.empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    for (const QString& path : paths)
        onImageFileDropped_(path);
}

}  // namespace velvik
