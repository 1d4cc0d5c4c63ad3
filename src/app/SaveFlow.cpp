// File > Save and Save As.

#include "app/AppState.h"
#include "app/BackgroundSaves.h"
#include "app/DocumentWriting.h"
#include "app/FileActivity.h"
#include "app/FileFlows.h"
#include "app/Prompter.h"
#include "app/WindowState.h"
#include "canvas/ReaderComposites.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {
namespace {

const QString kFailedToSave = QStringLiteral("Failed to Save");

// Writes the document file in the background. The document shows clean meanwhile, but counts
// as saving until the completion has run: closing and quitting wait for it, and learn whether
// it failed only once the document is dirty again and the user has been told.
void startBackgroundSave(const DocumentPtr& document, const QString& path) {
    AppState& state = AppState::shared();
    const FileActivity::Token activity =
        state.fileActivity().begin(QStringLiteral("Saving %1…").arg(document->name()));
    state.backgroundSaves().begin(*document);
    state.saveQueue().save(
        *document, path, state.gpuContext(),
        [document, activity](fileio::IOStatus status) {
            AppState& state = AppState::shared();
            state.fileActivity().end(activity);
            if (!status) {
                document->setIsDirty(true);
                state.prompter().showWarning(kFailedToSave, describeIOError(status.failure()));
            }
            state.backgroundSaves().end(*document, status.ok());
        },
        compositeRowsForReading(state.gpuContext()));
}

}  // namespace

void saveActiveDocument() {
    AppState& state = AppState::shared();
    const DocumentPtr document = state.windowState().activeDocument();
    if (!document)
        return;
    switch (saveRoute(*document)) {
        case SaveRoute::inPlace:
            // Clean from now on; a change made while the file is written dirties it again.
            document->setIsDirty(false);
            startBackgroundSave(document, *sourceFilePath(*document));
            return;
        case SaveRoute::imageWriteBack: {
            const fileio::IOStatus status =
                writeFlattenedImage(*document, *sourceFilePath(*document),
                                    fileio::fileTypeForFormat(*document->sourceFileFormat()));
            if (status)
                document->setIsDirty(false);
            else
                state.prompter().showWarning(kFailedToSave, describeIOError(status.failure()));
            return;
        }
        case SaveRoute::newFile:
            NotificationCenter::defaultCenter().post(notifications::saveAsDocument);
            return;
    }
}

void runSaveAsPanel() {
    AppState& state = AppState::shared();
    const DocumentPtr document = state.windowState().activeDocument();
    if (!document)
        return;
    const std::optional<QString> path =
        state.prompter().runSavePanel(panelFolder(*document), proposedDocumentFileName(*document));
    if (!path || path->isEmpty())
        return;
    notePanelChoice(*path);
    adoptDocumentFile(*document, *path);
    startBackgroundSave(document, *path);
}

}  // namespace velvik
