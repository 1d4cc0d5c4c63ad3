#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>

#include "engine/Document.h"

namespace velvik {

class AppState;
class ShellCommands;

// One pane of the main window and how it is told which document is active (null: none). Each
// pane is made by its own function below, so a pane's real widget replaces its stand-in there
// without touching the layout or the other panes.
struct MainWindowPane {
    QWidget* widget = nullptr;
    std::function<void(const DocumentPtr&)> showDocument;
};

// What the inspector's buttons ask of the active document, and the route of its other edits
// of a document (see ShellCommands::edit).
struct InspectorActions {
    std::function<void()> addLayer;
    std::function<void()> addFolder;
    std::function<void(const QUuid&)> deleteNode;
    std::function<void(Document&, const std::function<void()>&)> edit;
};

MainWindowPane makeToolOptionsPane(AppState& state, QWidget* parent);
MainWindowPane makeToolPalettePane(AppState& state, QWidget* parent);
// The canvas of the active document; shown only while there is one. A press that starts an
// edit on it goes through commands first.
MainWindowPane makeCanvasPane(AppState& state, ShellCommands& commands, QWidget* parent);
MainWindowPane makeInspectorPane(AppState& state, const InspectorActions& actions, QWidget* parent);

}  // namespace velvik
