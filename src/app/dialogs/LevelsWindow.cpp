/*
 * Runs one Levels adjustment at a time from a tool window. An edit in a row goes into the model,
 * whose signals refresh the rows and the histogram view, and then asks for a preview: the
 * adjustment turns the model's values into a kernel record, which is handed to the document's
 * canvas. present() ends the previous adjustment before it opens the next, and OK, Cancel or
 * closing the window ends the current one and takes its preview off the canvas. During a slider
 * drag, edits share one scheduled preview.
 */
#include "app/dialogs/LevelsWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/dialogs/HistogramView.h"
#include "app/dialogs/LevelsAdjustment.h"
#include "app/dialogs/LevelsValueRow.h"
#include "canvas/CanvasView.h"
#include "engine/Document.h"

namespace velvik {
namespace {

constexpr QSize kContentSize(340, 280);

void countInBackground(LevelsWindow::HistogramTask task, LevelsWindow::HistogramDelivery deliver) {
    QThreadPool::globalInstance()->start([task = std::move(task), deliver = std::move(deliver)] {
        const LevelsHistogram histogram = task();
        // Posted to the application object, so that deliver runs on the main thread and not on the
        // pool thread that counted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [deliver, histogram] { deliver(histogram); },
            Qt::QueuedConnection);
    });
}

}  // namespace

LevelsWindow::LevelsWindow(const gpu::GpuContext& context, QWidget* parent,
                           HistogramRunner histogramRunner, PreviewScheduler previewScheduler)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      context_(context),
      histogramRunner_(histogramRunner ? std::move(histogramRunner) : countInBackground),
      previewScheduler_(std::move(previewScheduler)) {
    // By default a preview waits for the next turn of the event loop. With the window as context
    // object, a call still queued when it is destroyed is dropped.
    if (!previewScheduler_) {
        previewScheduler_ = [this](std::function<void()> nextTurn) {
            QMetaObject::invokeMethod(this, std::move(nextTurn), Qt::QueuedConnection);
        };
    }
    setWindowTitle(QStringLiteral("Levels"));
    setFixedSize(kContentSize);
    buildContent();
    bindModel();
}

LevelsWindow::~LevelsWindow() {
    // The adjustment's own destructor ends nothing, so an open one is cancelled here, while the
    // members this uses still exist.
    endOpenAdjustment();
}

void LevelsWindow::buildContent() {
    histogramView_ = new HistogramView;
    blackRow_ = new LevelsValueRow(QStringLiteral("Black:"), 0, 254, 0);
    gammaRow_ = new LevelsValueRow(QStringLiteral("Gamma:"), 0.1f, 9.99f, 2);
    whiteRow_ = new LevelsValueRow(QStringLiteral("White:"), 1, 255, 0);

    cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
    okButton_ = new QPushButton(QStringLiteral("OK"));
    // Return is turned into OK by keyPressEvent(), as handling that key for a default button
    // belongs to QDialog and this is a plain QWidget.
    okButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &LevelsWindow::cancel);
    connect(okButton_, &QPushButton::clicked, this, &LevelsWindow::commit);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    rows->addWidget(blackRow_);
    rows->addWidget(gammaRow_);
    rows->addWidget(whiteRow_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(histogramView_);
    layout->addLayout(rows);
    layout->addLayout(buttons);
    layout->addStretch();
}

void LevelsWindow::bindModel() {
    // A row's setValue() emits no valueEdited, so a model change shown here does not come back as
    // an edit.
    const auto showPoints = [this] {
        blackRow_->setValue(model_.blackPoint());
        whiteRow_->setValue(model_.whitePoint());
        histogramView_->setBlackPoint(model_.blackPoint());
        histogramView_->setWhitePoint(model_.whitePoint());
    };
    connect(&model_, &LevelsModel::blackPointChanged, this, showPoints);
    connect(&model_, &LevelsModel::whitePointChanged, this, showPoints);
    connect(&model_, &LevelsModel::gammaChanged, this,
            [this] { gammaRow_->setValue(model_.gamma()); });
    connect(&model_, &LevelsModel::histogramChanged, this,
            [this] { histogramView_->setHistogram(model_.histogram()); });
    // The model signals changes only, so its starting values have to be shown once by hand.
    showPoints();
    gammaRow_->setValue(model_.gamma());

    // Each edit stores the value, then previews whether or not it changed.
    const auto edited = [this](void (LevelsModel::*setter)(float)) {
        return [this, setter](float value) {
            (model_.*setter)(value);
            requestPreview();
        };
    };
    connect(blackRow_, &LevelsValueRow::valueEdited, this, edited(&LevelsModel::setBlackPoint));
    connect(gammaRow_, &LevelsValueRow::valueEdited, this, edited(&LevelsModel::setGamma));
    connect(whiteRow_, &LevelsValueRow::valueEdited, this, edited(&LevelsModel::setWhitePoint));
    for (LevelsValueRow* row : {blackRow_, gammaRow_, whiteRow_})
        connect(row, &LevelsValueRow::dragChanged, this, &LevelsWindow::editingChanged);
}

bool LevelsWindow::isAdjusting() const {
    return adjustment_ && adjustment_->isOpen();
}

// A released document gives null here, which equals no document's address.
bool LevelsWindow::isAdjusting(const Document& document) const {
    return isAdjusting() && adjustment_->document().get() == &document;
}

void LevelsWindow::present(const std::shared_ptr<Document>& document) {
    // Checked before anything ends, so a request that cannot be met leaves the open adjustment
    // running.
    if (!document || !LevelsAdjustment::canBegin(*document))
        return;

    // The old adjustment ends first, so that the new copy is of the layer's own pixels.
    endOpenAdjustment();
    model_.reset();
    adjustment_ = LevelsAdjustment::begin(document, context_);
    if (adjustment_) {
        // The adjustment has already ended itself when this runs, so only the preview and the
        // window are put away. It is not destroyed here, being the sender of the signal.
        connect(adjustment_.get(), &LevelsAdjustment::interrupted, this, [this] {
            clearPreview();
            hide();
        });
    }
    // A count still under way for the previous adjustment now carries an old number and is dropped
    // on delivery.
    ++histogramGeneration_;

    // Centred on the parent's window or the screen the first time only; later the window reopens
    // where the user left it.
    if (!placed_) {
        placed_ = true;
        const QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
        const QRect area = anchor ? anchor->frameGeometry()
                                  : QGuiApplication::primaryScreen()->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();

    startHistogram();
}

void LevelsWindow::startHistogram() {
    if (!adjustment_ || !adjustment_->isOpen())
        return;
    // Counted as the adjustment opened, from the layer as it was; delivered as any count is.
    HistogramTask task = [histogram = adjustment_->histogram()] { return histogram; };
    // The count may arrive after the window is gone, or when it shows another adjustment: the
    // guarded pointer covers the first case, the generation number the second.
    QPointer<LevelsWindow> window(this);
    const std::uint64_t generation = histogramGeneration_;
    histogramRunner_(std::move(task), [window, generation](const LevelsHistogram& histogram) {
        if (window && window->histogramGeneration_ == generation)
            window->model_.setHistogram(histogram);
    });
}

void LevelsWindow::applyPreview() {
    if (!adjustment_)
        return;
    adjustment_->preview(model_.blackPoint(), model_.whitePoint(), model_.gamma());
    // Needed even when preview() did nothing: without a record, showPreview() removes the preview
    // still on the canvas.
    showPreview();
}

std::optional<gpu::LevelsRecord> LevelsWindow::previewRecord() const {
    if (!isAdjusting())
        return std::nullopt;
    return adjustment_->previewRecord();
}

void LevelsWindow::showPreview() {
    const std::optional<gpu::LevelsRecord> record = previewRecord();
    const std::shared_ptr<Document> document = adjustment_ ? adjustment_->document() : nullptr;
    CanvasView* canvas = record && document && canvasLookup_ ? canvasLookup_(*document) : nullptr;
    // The canvas is null when the record, the document or the lookup is missing. Then, or when the
    // document is now shown by another canvas, the old canvas must lose its preview first.
    if (canvas != previewCanvas_)
        clearPreview();
    if (canvas == nullptr)
        return;
    previewCanvas_ = canvas;
    canvas->setLayerPreview(LayerPreview{adjustment_->layerID(), false, QTransform(), record});
}

std::shared_ptr<Document> LevelsWindow::adjustedDocument() const {
    return adjustment_ ? adjustment_->document() : nullptr;
}

// Cancels before letting go of the adjustment, and leaves the window's visibility alone.
void LevelsWindow::documentClosed() {
    endOpenAdjustment();
    adjustment_.reset();
}

void LevelsWindow::clearPreview() {
    CanvasView* canvas = previewCanvas_;
    previewCanvas_ = nullptr;
    // A tool may have set a preview of its own since; that one stays.
    if (canvas != nullptr && canvas->layerPreview() && canvas->layerPreview()->levels)
        canvas->setLayerPreview(std::nullopt);
}

// Outside a drag each edit previews at once. During one, the first edit schedules a preview and
// later ones join it: ten moves before it runs give one preview, with the tenth's values.
void LevelsWindow::requestPreview() {
    if (!dragging_) {
        applyPreview();
        return;
    }
    if (previewWaiting_)
        return;  // the waiting preview will read the newest values
    previewWaiting_ = true;
    QPointer<LevelsWindow> window(this);
    previewScheduler_([window] {
        if (window)
            window->runWaitingPreview();
    });
}

void LevelsWindow::runWaitingPreview() {
    if (!previewWaiting_)
        return;
    // Cleared so that, when commit() or the end of a drag runs the preview early, the scheduled
    // call finds nothing to do.
    previewWaiting_ = false;
    applyPreview();
}

void LevelsWindow::editingChanged(bool dragging) {
    dragging_ = dragging;
    // The layer shows the drag's last value before its thumbnails are refreshed.
    if (!dragging)
        runWaitingPreview();
    if (!adjustment_)
        return;
    if (dragging)
        adjustment_->beginDrag();
    else
        adjustment_->endDrag();
}

void LevelsWindow::commit() {
    // OK records what the sliders show.
    runWaitingPreview();
    if (adjustment_)
        adjustment_->commit();
    // The layer now holds what the preview showed.
    clearPreview();
    hide();
}

void LevelsWindow::cancel() {
    endOpenAdjustment();
    hide();
}

void LevelsWindow::endOpenAdjustment() {
    // Reset for the next adjustment: a drag cut short would otherwise keep its edits waiting, and
    // a preview already scheduled would still run.
    previewWaiting_ = false;
    dragging_ = false;
    if (adjustment_)
        adjustment_->cancel();
    clearPreview();
}

void LevelsWindow::documentWillChange(const Document& document) {
    if (isAdjusting(document))
        cancel();
}

void LevelsWindow::closeEvent(QCloseEvent* event) {
    // The close box ends the adjustment as Cancel does; the window is only hidden.
    endOpenAdjustment();
    QWidget::closeEvent(event);
}

void LevelsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // OK, Cancel, the close box and an interruption each hide the window, so this one signal
    // covers them.
    Q_EMIT hidden();
}

void LevelsWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            cancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return in a value field commits the typed value to the preview, as leaving the
            // field does (the field has done so and lets the key through); elsewhere it is OK.
            for (const LevelsValueRow* row : {blackRow_, gammaRow_, whiteRow_}) {
                if (focusWidget() == row->field()) {
                    event->accept();
                    return;
                }
            }
            commit();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace velvik
