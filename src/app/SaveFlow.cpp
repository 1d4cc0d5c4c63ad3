// File > Save and Save As.

#include "app/AppState.h"
#include "app/DocumentWriting.h"
#include "app/FileActivity.h"
#include "app/FileFlows.h"
#include "app/Prompter.h"
#include "app/WindowState.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {
namespace {

const QString kFailedToSave = QStringLiteral("Failed to Save");

// Writes the document file in the background. The completion holds the document, so closing it
// meanwhile neither stops the save nor its failure alert.
void startBackgroundSave(const DocumentPtr& document, const QString& path) {
    AppState& state = AppState::shared();
    const FileActivity::Token activity =
        state.fileActivity().begin(QStringLiteral("Saving %1…").arg(document->name()));
    state.saveQueue().save(
        *document, path, state.gpuContext(),
        [document, activity](fileio::IOStatus status) {
            AppState& state = AppState::shared();
            state.fileActivity().end(activity);
            if (status)
                return;
            document->setIsDirty(true);
            state.prompter().showWarning(kFailedToSave, describeIOError(status.error()));
        },
        [&state](Document& d) { state.compositeIfNeeded(d); });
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
                state.prompter().showWarning(kFailedToSave, describeIOError(status.error()));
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
        state.prompter().runSavePanel(proposedDocumentFileName(*document));
    if (!path || path->isEmpty())
        return;
    adoptDocumentFile(*document, *path);
    startBackgroundSave(document, *path);
}

}  // namespace velvik
