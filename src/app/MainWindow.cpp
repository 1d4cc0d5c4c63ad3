/*
 * Builds the main window from its four parts and decides what its close box and resizing do. The
 * commands come first, since the content view, the actions and the key handler all work through
 * them.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "app/AppActions.h"
#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "app/ContentView.h"
#include "app/GlobalKeyHandler.h"
#include "app/ShellCommands.h"
#include "app/WindowState.h"

namespace velvik {

// Members are initialised in the header's order, so commands_ must stay first and actions_ before
// keyHandler_: the later ones dereference the earlier pointers.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      commands_(new ShellCommands(AppState::shared(), this)),
      contentView_(new ContentView(AppState::shared(), *commands_, this)),
      actions_(new AppActions(AppState::shared(), *commands_, this)),
      keyHandler_(new GlobalKeyHandler(AppState::shared(), *commands_, *actions_, this)) {
    // Set only now because contentView_ is made after commands_; the canvas is looked up at each
    // call, so a change of document is followed.
    commands_->setCanvasLookup([this] { return contentView_->activeCanvasView(); });
    setWindowTitle(QStringLiteral("Velvik"));
    setCentralWidget(contentView_);
    actions_->buildMenuBar(*menuBar());
    resize(lastSize().value_or(QSize(1200, 800)));
}

MainWindow::~MainWindow() = default;

EmptyCanvasView* MainWindow::emptyCanvasView() const {
    return contentView_->emptyCanvasView();
}

std::optional<QSize>& MainWindow::lastSize() {
    static std::optional<QSize> size;
    return size;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    WindowState& windowState = AppState::shared().windowState();
    // One document per click: the active one closes (after its prompt) and the window stays.
    if (windowState.activeDocumentID()) {
        windowState.closeDocument(*windowState.activeDocumentID());
        // Ignored even when the last document was closed, so quitting takes a further click.
        event->ignore();
        return;
    }
    // A window-less editor is of no use here: with no document the close box quits.
    if (requestQuit())
        event->accept();
    else
        event->ignore();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    lastSize() = size();
}

}  // namespace velvik
