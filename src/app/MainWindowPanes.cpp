#include "app/MainWindowPanes.h"

#include "app/AppState.h"
#include "app/PanePlaceholder.h"
#include "palette/ToolOptionsPane.h"
#include "palette/ToolPalettePane.h"

namespace velvik {
namespace {

// Sizes of the panes the layout is designed around.
constexpr int kInspectorWidth = 340;

}  // namespace

MainWindowPane makeToolOptionsPane(AppState& state, QWidget* parent) {
    auto* pane = new ToolOptionsPane(state.toolState(), parent);
    return {pane, [pane](const DocumentPtr& document) { pane->setDocument(document.get()); }};
}

MainWindowPane makeToolPalettePane(AppState& state, QWidget* parent) {
    auto* pane = new ToolPalettePane(state.toolState(), parent);
    return {pane, [pane](const DocumentPtr& document) { pane->setDocument(document.get()); }};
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
