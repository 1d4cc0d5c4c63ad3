/*
 * Builds a plain-text picture of the running interface and writes it to a file whenever it
 * changes. startIfRequested makes the probe, whose timer calls write every 100 ms; write compares
 * the text from describe with the last text committed. describe goes from widgets to documents to
 * the canvas and returns early when a later part has nothing to report, so a missing line is
 * itself information for the reader.
 */
#include "app/UiTestProbe.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include "app/AppState.h"
#include "app/WindowState.h"
#include "canvas/CanvasView.h"
#include "engine/ToolState.h"

namespace velvik {
namespace {

// The widgets the test clicks, named where they are made.
constexpr const char* kWidgetNames[] = {"addLayerButton", "blendModePopup",
                                        "opacityValue",   "canvas",
                                        "documentTab",    "documentTabCloseButton"};

// Rounds to the nearest whole pixel, 120.6 giving "121"; QString::number ignores the locale.
QString number(double value) {
    return QString::number(qRound(value));
}

}  // namespace

void UiTestProbe::startIfRequested(AppState& state, QWidget* window) {
    const QString path = qEnvironmentVariable("VELVIK_UITEST_PROBE");
    // An unset variable and an empty one both read as an empty string. The window is the probe's
    // parent and deletes it.
    if (!path.isEmpty())
        new UiTestProbe(state, window, path);
}

UiTestProbe::UiTestProbe(AppState& state, QWidget* window, QString path)
    : QObject(window), state_(state), window_(window), path_(std::move(path)) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &UiTestProbe::write);
    timer->start(100);
}

QString UiTestProbe::describe() const {
    QString text;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const char* name : kWidgetNames) {
            // The search is recursive, and one name may match several widgets, each of which gets
            // its own line.
            for (QWidget* widget : top->findChildren<QWidget*>(QLatin1String(name))) {
                // A widget also counts as invisible while one of its ancestors is hidden, such as
                // on a page not shown.
                if (!widget->isVisible())
                    continue;
                const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
                text += QStringLiteral("widget %1 %2 %3 %4 %5\n")
                            .arg(QLatin1String(name))
                            .arg(origin.x())
                            .arg(origin.y())
                            .arg(widget->width())
                            .arg(widget->height());
            }
        }
    }
    const WindowState& windowState = state_.windowState();
    text += QStringLiteral("documents %1\n").arg(windowState.documents().size());
    const DocumentPtr document = windowState.activeDocument();
    if (!document)
        return text;
    text += QStringLiteral("active %1\n").arg(document->name());
    // The guarded pointer turns null once the window is destroyed, so a late tick finds no view.
    const CanvasView* view = window_ ? window_->findChild<CanvasView*>() : nullptr;
    // The view must hold this very document. While it still holds another one, composited is 0 and
    // the canvas line is left out.
    const bool shown = view != nullptr && view->isVisible() && view->document() == document;
    text += QStringLiteral("layers %1 undo %2 dirty %3 selection %4 tool %5 composited %6\n")
                .arg(document->rootNodes().size())
                .arg(document->undoStack().currentIndex())
                .arg(document->isDirty() ? 1 : 0)
                .arg(document->selection() && document->selection()->hasSelection() ? 1 : 0)
                .arg(static_cast<int>(state_.toolState().currentTool()))
                .arg(shown && view->showsCurrentContent() ? 1 : 0);
    if (!shown)
        return text;
    const auto topLeft = view->documentToView(QPointF(0, 0));
    const auto bottomRight = view->documentToView(
        QPointF(double(document->canvasWidth()), double(document->canvasHeight())));
    if (!topLeft || !bottomRight)
        return text;
    // The sum is rounded, not its parts: a view at 100.4 with the corner at 20.4 gives 121, not
    // 120.
    const QPointF origin = view->mapToGlobal(QPointF(0, 0));
    text += QStringLiteral("canvas %1 %2 %3 %4\n")
                .arg(number(origin.x() + topLeft->x()), number(origin.y() + topLeft->y()),
                     number(origin.x() + bottomRight->x()), number(origin.y() + bottomRight->y()));
    return text;
}

void UiTestProbe::write() {
    const QString text = describe();
    if (text == written_)
        return;
    // Replaced whole, so the reader never sees half a file.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    // The text is remembered only after a successful commit, so a failed open or write is tried
    // again at the next tick.
    if (file.commit())
        written_ = text;
}

}  // namespace velvik
