#include "app/MainWindowPanes.h"

#include "app/AppState.h"
#include "app/PanePlaceholder.h"

namespace velvik {
namespace {

// Sizes of the panes the layout is designed around.
constexpr int kOptionsBarHeight = 38;
constexpr int kPaletteWidth = 88;
constexpr int kInspectorWidth = 340;

}  // namespace

MainWindowPane makeToolOptionsPane(AppState&, QWidget* parent) {
    auto* pane = new PanePlaceholder(QString(), 0, kOptionsBarHeight, parent);
    return {pane, [](const DocumentPtr&) {}};
}

MainWindowPane makeToolPalettePane(AppState&, QWidget* parent) {
    auto* pane = new PanePlaceholder(QString(), kPaletteWidth, 0, parent);
    return {pane, [pane](const DocumentPtr& document) { pane->setEnabled(document != nullptr); }};
}

MainWindowPane makeCanvasPane(AppState&, QWidget* parent) {
    auto* pane = new PanePlaceholder(QString(), 0, 0, parent);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    pane->setPalette(palette);
    return {pane, [pane](const DocumentPtr& document) {
                pane->setCaption(document ? document->name() : QString());
            }};
}

MainWindowPane makeInspectorPane(AppState&, const InspectorActions&, QWidget* parent) {
    auto* pane = new PanePlaceholder(QStringLiteral("No Document"), kInspectorWidth, 0, parent);
    return {pane, [pane](const DocumentPtr& document) {
                pane->setCaption(document ? QString() : QStringLiteral("No Document"));
            }};
}

}  // namespace velvik
