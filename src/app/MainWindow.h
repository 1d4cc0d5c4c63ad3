#pragma once

#include <QMainWindow>
#include <QSize>

#include <optional>

namespace velvik {

class AppActions;
class AppState;
class ContentView;
class EmptyCanvasView;
class GlobalKeyHandler;
class ShellCommands;

// The main window: the shell's commands (the one route from every request to the documents),
// the content view, the menu bar built from the application's actions, and the global key
// handler. Its close box (and Ctrl+W) closes the active document and keeps the window; with no
// document open the close box asks to quit. It starts at the size the last main window of this run
// had.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    ShellCommands& commands() const { return *commands_; }
    ContentView* contentView() const { return contentView_; }
    EmptyCanvasView* emptyCanvasView() const;
    AppActions& actions() const { return *actions_; }
    GlobalKeyHandler& keyHandler() const { return *keyHandler_; }

    // The size of the last main window of this run, kept in memory only.
    static std::optional<QSize>& lastSize();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ShellCommands* commands_;
    ContentView* contentView_;
    AppActions* actions_;
    GlobalKeyHandler* keyHandler_;
};

}  // namespace velvik
