/*
 * Each function makes one pane under the given parent and returns it with a callback that hands it
 * the active document. The callbacks hold the bare pane pointer, so they must not be called once
 * the widget is gone. With no document the pointer passed on is null.
 */
#include "app/MainWindowPanes.h"

#include "app/AppState.h"
#include "app/FileFlows.h"
#include "app/ShellCommands.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "gpu/GpuContext.h"
#include "palette/ToolOptionsPane.h"
#include "palette/ToolPalettePane.h"
#include "panels/InspectorPane.h"

namespace velvik {

MainWindowPane makeToolOptionsPane(AppState& state, QWidget* parent) {
    auto* pane = new ToolOptionsPane(state.toolState(), parent);
    return {pane, [pane](const DocumentPtr& document) { pane->setDocument(document.get()); }};
}

MainWindowPane makeToolPalettePane(AppState& state, QWidget* parent) {
    auto* pane = new ToolPalettePane(state.toolState(), parent);
    return {pane, [pane](const DocumentPtr& document) { pane->setDocument(document.get()); }};
}

MainWindowPane makeCanvasPane(AppState& state, ShellCommands& commands, QWidget* parent) {
    auto* pane = new CanvasPane(gpu::GpuContext::shared(), state.toolState(), parent);
    // An image dropped on the canvas opens as a document of its own.
    pane->setOnImageFileDropped([](const QString& path) { importDroppedImage(path); });
    // commands is captured by reference and must outlive the pane's use of this callback.
    pane->canvasView().setOnEditStarting(
        [&commands](Document& document) { commands.canvasEditStarting(document); });
    return {pane, [pane](const DocumentPtr& document) { pane->setDocument(document); }};
}

MainWindowPane makeInspectorPane(AppState&, const InspectorActions& actions, QWidget* parent) {
    // The callbacks are matched by position: addLayer and addFolder have the same type, so
    // swapping them would still compile and exchange the two buttons' work.
    auto* pane =
        new panels::InspectorPane(panels::InspectorActions{actions.addLayer, actions.addFolder,
                                                           actions.deleteNode, actions.edit},
                                  parent);
    return {pane, [pane](const DocumentPtr& document) { pane->setDocument(document.get()); }};
}

}  // namespace velvik
