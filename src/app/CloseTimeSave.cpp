// The unsaved-changes question and the synchronous save that closing and quitting run.

#include <QFileInfo>

#include "app/AppState.h"
#include "app/DocumentWriting.h"
#include "app/Prompter.h"
#include "app/UserDefaults.h"
#include "app/WindowState.h"
#include "canvas/ReaderComposites.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {
namespace {

const QString kFailedToSave = QStringLiteral("Failed to Save");

fileio::IOStatus saveDocumentFile(Document& document, const QString& path) {
    AppState& state = AppState::shared();
    // Waits for any background save of the same file, so the two never write it at once.
    return state.saveQueue().saveSync(document, path, state.gpuContext(),
                                      compositeRowsForReading(state.gpuContext()));
}

}  // namespace

bool WindowState::confirmSaveChanges(Document& document) {
    if (!userDefaults::confirmUnsavedChanges())
        return true;
    switch (AppState::shared().prompter().askToSaveChanges(document.name())) {
        case Prompter::UnsavedChangesAnswer::save:
            return saveDocument(document);
        case Prompter::UnsavedChangesAnswer::dontSave:
            return true;
        case Prompter::UnsavedChangesAnswer::cancel:
            break;
    }
    return false;
}

bool WindowState::saveDocument(Document& document) {
    // The file gets the document's own pixels: a free transform is applied first. A Levels
    // preview never touched them; it ends with the document once the close is done.
    AppState::shared().leaveDocument(document);
    Prompter& prompter = AppState::shared().prompter();
    // Every change of the document's fields follows a successful write: a failure leaves it
    // open, dirty and pointing where it did.
    const auto report = [&](const fileio::IOStatus& status) {
        if (!status)
            prompter.showWarning(kFailedToSave, describeIOError(status.failure()));
        return status.ok();
    };

    switch (saveRoute(document)) {
        case SaveRoute::inPlace: {
            if (!report(saveDocumentFile(document, *sourceFilePath(document))))
                return false;
            document.setIsDirty(false);
            return true;
        }
        case SaveRoute::imageWriteBack: {
            const fileio::ImageFileType fileType =
                fileio::fileTypeForFormat(*document.sourceFileFormat());
            if (!report(writeFlattenedImage(document, *sourceFilePath(document), fileType)))
                return false;
            document.setIsDirty(false);
            return true;
        }
        case SaveRoute::newFile:
            break;
    }
    const std::optional<QString> path =
        prompter.runSavePanel(panelFolder(document), proposedDocumentFileName(document));
    if (!path || path->isEmpty())
        return false;
    notePanelChoice(*path);
    if (!report(saveDocumentFile(document, *path)))
        return false;
    adoptDocumentFile(document, *path);
    return true;
}

}  // namespace velvik
