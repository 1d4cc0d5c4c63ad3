#include "app/AppLifecycle.h"

#include <QApplication>

#include "app/AppState.h"
#include "app/WindowState.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {
namespace {

std::function<void()>& quitFunction() {
    static std::function<void()> quit = [] { QApplication::quit(); };
    return quit;
}

}  // namespace

bool shouldTerminate() {
    if (QCoreApplication::arguments().contains(QStringLiteral("--uitesting")))
        return true;
    WindowState& windowState = AppState::shared().windowState();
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
    // A file still being written would be cut off by the process ending.
    AppState::shared().saveQueue().waitForIdle();
    quitFunction()();
    return true;
}

void setQuitFunction(std::function<void()> quit) {
    quitFunction() = quit ? std::move(quit) : [] { QApplication::quit(); };
}

}  // namespace velvik
