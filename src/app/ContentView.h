#pragma once

#include <QWidget>

#include "app/MainWindowPanes.h"
#include "engine/Document.h"

class QStackedWidget;

namespace velvik {

class AppState;
class CanvasView;
class DocumentTabBar;
class EmptyCanvasView;
class ShellCommands;
class StatusBarPane;

// The main window's content: the options bar on top; the tool palette, the centre column (the
// tab bar while documents are open, then the canvas of the active document or the empty-canvas
// view) and the inspector in a row; the status bar at the bottom, with thin dividers between.
//
// It only assembles: the panes reach the documents through the shell's commands (the
// inspector's buttons, the canvas's edits), which also carry out the window's notifications.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // commands must outlive the view.
    ContentView(AppState& state, ShellCommands& commands, QWidget* parent = nullptr);

    DocumentTabBar* tabBar() const { return tabBar_; }
    EmptyCanvasView* emptyCanvasView() const { return emptyCanvasView_; }
    StatusBarPane* statusBar() const { return statusBar_; }
    const MainWindowPane& canvasPane() const { return canvasPane_; }
    // The canvas of the active document; null while no document is active.
    CanvasView* activeCanvasView() const;
    const MainWindowPane& toolOptionsPane() const { return toolOptionsPane_; }
    const MainWindowPane& toolPalettePane() const { return toolPalettePane_; }
    const MainWindowPane& inspectorPane() const { return inspectorPane_; }

private:
    void showActiveDocument();

    AppState& state_;
    ShellCommands& commands_;
    MainWindowPane toolOptionsPane_;
    MainWindowPane toolPalettePane_;
    MainWindowPane canvasPane_;
    MainWindowPane inspectorPane_;
    DocumentTabBar* tabBar_;
    QWidget* tabBarDivider_;
    QStackedWidget* canvasStack_;
    EmptyCanvasView* emptyCanvasView_;
    StatusBarPane* statusBar_;
};

}  // namespace velvik
