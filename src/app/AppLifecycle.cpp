#include "app/AppLifecycle.h"

#include <QApplication>

#include "app/AppState.h"
#include "app/BackgroundSaves.h"
#include "app/WindowState.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {
namespace {

// The event loop is ended directly: QApplication::quit first closes every window, and the main
// window's close box closes the active document and refuses, so Quit with a document open
// would close that document and leave the program running.
void exitEventLoop() {
    QApplication::exit(0);
}

std::function<void()>& quitFunction() {
    static std::function<void()> quit = exitEventLoop;
    return quit;
}

}  // namespace

bool shouldTerminate() {
    if (QCoreApplication::arguments().contains(QStringLiteral("--uitesting")))
        return true;
    AppState& state = AppState::shared();
    WindowState& windowState = state.windowState();
    windowState.leaveActiveDocument();
    // A document saved from the File menu is saved only once its write has landed; ending the
    // program before then would drop a failure unseen.
    if (!state.backgroundSaves().waitFor(windowState.documents()))
        return false;
    // A copy: a save in the walk may rename a document but never changes the list.
    const std::vector<DocumentPtr> documents = windowState.documents();
    for (const DocumentPtr& document : documents) {
        if (document->isDirty() && !windowState.confirmSaveChanges(*document))
            return false;
    }
    return true;
}

bool requestQuit() {
    if (!shouldTerminate())
        return false;
    // A file still being written would be cut off by the process ending (with "--uitesting"
    // nothing waited for the saves of open documents).
    AppState::shared().saveQueue().waitForIdle();
    quitFunction()();
    return true;
}

void setQuitFunction(std::function<void()> quit) {
    quitFunction() = quit ? std::move(quit) : exitEventLoop;
}

}  // namespace velvik
