#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/dialogs/LevelsHistogram.h"
#include "app/dialogs/LevelsModel.h"
#include "gpu/GpuContext.h"
#include "gpu/KernelRecords.h"

class QPushButton;

namespace velvik {

class CanvasView;
class Document;
class HistogramView;
class LevelsAdjustment;
class LevelsValueRow;

// Image > Adjustments > Levels...: a small floating window that adjusts the black point,
// gamma and white point of the selected layer with a live preview, over the layer's luminance
// histogram. Not modal. The shell makes one for the process (a child of the main window, so it
// floats over it) and calls present() for the active document; the window is built once and
// keeps its place between uses.
//
// Every edit of a slider or field shows the layer through the levels kernel on the canvas
// that shows the document, as a layer preview: the view composite adjusts the visible region
// at the zoom's resolution, and the layer itself is not touched (see LevelsAdjustment). While
// a slider is dragged, the values it passes are previewed on the next turn of the main loop,
// the newest one only, so that a slow frame does not leave the canvas behind the pointer. The
// drag's end, and OK, show the last value first. "OK" (Return, outside the value fields)
// writes the adjustment into the layer at full resolution and records one "Levels" undo step;
// "Cancel", Escape and the close box only end the preview. Return in a value field commits the
// typed value to the preview, as Tab does. Presenting again while an adjustment is open first ends
// it as Cancel.
//
// The histogram is counted in the background from the layer's pixels and stored when it comes
// back to the main thread, unless the window was presented again since: a late count never
// replaces a newer one.
//
// Main thread only. The context must outlive the window.
class LevelsWindow : public QWidget {
    Q_OBJECT

public:
    using HistogramTask = std::function<LevelsHistogram()>;
    using HistogramDelivery = std::function<void(const LevelsHistogram&)>;
    // Runs task off the main thread and then calls deliver with its result on the main
    // thread. The default one uses Qt's global thread pool; tests run the tasks themselves.
    using HistogramRunner = std::function<void(HistogramTask task, HistogramDelivery deliver)>;
    // Calls its argument once on a later turn of the main loop. The default one posts it to
    // the window's event queue; tests call the turns themselves.
    using PreviewScheduler = std::function<void(std::function<void()> nextTurn)>;
    // The canvas that shows a document, or null; the preview is shown there.
    using CanvasLookup = std::function<CanvasView*(const Document& document)>;

    explicit LevelsWindow(const gpu::GpuContext& context, QWidget* parent = nullptr,
                          HistogramRunner histogramRunner = {},
                          PreviewScheduler previewScheduler = {});
    ~LevelsWindow() override;

    // Opens an adjustment of the document's selected layer and brings the window to the
    // front. Nothing at all (an open adjustment stays) when the document is null, nothing is
    // selected, a folder is, or the layer has no texture. The document must be held by a
    // std::shared_ptr; the window keeps it weakly.
    void present(const std::shared_ptr<Document>& document);

    // The shell calls this before it changes the document by any other way (a command, undo
    // or redo, a save, closing it): an open adjustment of that document ends as Cancel, so
    // the change and the save see the layer's own pixels. Otherwise nothing.
    void documentWillChange(const Document& document);

    // Where previews are shown; without one they are kept but not shown.
    void setCanvasLookup(CanvasLookup lookup) { canvasLookup_ = std::move(lookup); }
    // Shows the open adjustment's preview on the canvas that shows its document now, if one
    // does. The shell calls it whenever the canvas changes document: a canvas drops a preview
    // when it leaves the document the preview was made for.
    void showPreview();

    // The document of the adjustment the window holds, open or not; null without one.
    std::shared_ptr<Document> adjustedDocument() const;
    // The adjusted document was closed: the adjustment ends and the window stays as it is, so
    // its controls preview nothing and OK and Cancel only close it.
    void documentClosed();
    // The record the open adjustment previews; none before the first preview or without an
    // adjustment.
    std::optional<gpu::LevelsRecord> previewRecord() const;

    // Whether an adjustment is open (the window shows its preview), of any document or of
    // this one.
    bool isAdjusting() const;
    bool isAdjusting(const Document& document) const;

    // The window's actions, as its controls call them.
    void applyPreview();
    void editingChanged(bool dragging);
    void commit();
    void cancel();

    LevelsModel& model() { return model_; }
    HistogramView* histogramView() const { return histogramView_; }
    LevelsValueRow* blackRow() const { return blackRow_; }
    LevelsValueRow* gammaRow() const { return gammaRow_; }
    LevelsValueRow* whiteRow() const { return whiteRow_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

Q_SIGNALS:
    // The window was hidden; every way an adjustment ends (OK, Cancel, Escape, the close box,
    // an interruption) hides it, so no adjustment is open then. What the shell offers while
    // one is (Undo ends it first) is to be looked at again.
    void hidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildContent();
    void bindModel();
    void startHistogram();
    // Ends the open adjustment as Cancel, if any, without hiding the window.
    void endOpenAdjustment();
    // Previews now, or during a drag on the next turn (once for any number of edits).
    void requestPreview();
    // Runs the preview a drag left waiting, if any.
    void runWaitingPreview();
    // Ends the preview this window set.
    void clearPreview();

    const gpu::GpuContext& context_;
    HistogramRunner histogramRunner_;
    PreviewScheduler previewScheduler_;
    LevelsModel model_;
    std::unique_ptr<LevelsAdjustment> adjustment_;
    CanvasLookup canvasLookup_;
    // The canvas this window's preview is set on.
    QPointer<CanvasView> previewCanvas_;
    // Raised by every present(); a histogram counted for an older one is dropped.
    std::uint64_t histogramGeneration_ = 0;
    bool placed_ = false;
    bool dragging_ = false;
    bool previewWaiting_ = false;

    HistogramView* histogramView_ = nullptr;
    LevelsValueRow* blackRow_ = nullptr;
    LevelsValueRow* gammaRow_ = nullptr;
    LevelsValueRow* whiteRow_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace velvik
