// Opening files: documents load in the background one after the other, images import at once,
// and the failures of one run are shown together at its end.

#include <QFileInfo>
#include <QObject>

#include "app/AppState.h"
#include "app/DocumentWriting.h"
#include "app/FileActivity.h"
#include "app/FileFlows.h"
#include "app/Prompter.h"
#include "app/RecentDocuments.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/DocumentLoad.h"
#include "fileio/ImportImage.h"

namespace velvik {
namespace {

// Why a file did not open: the load's or import's own reason where it knows one (damaged,
// not a Velvik document, too large, ...), else the error's general wording.
QString openFailureText(const fileio::IOResult<DocumentPtr>& result) {
    return describeIOError(result.failure());
}

// One run of openFiles; deletes itself after its alert.
class OpenFilesRun : public QObject {
public:
    explicit OpenFilesRun(QStringList paths) : paths_(std::move(paths)) {}

    // Takes paths until one needs a background load, then returns; that load's callback records
    // the result and calls this again, so a run has one load under way at a time. For "a.png",
    // "b.quelm", "c.png": a is imported, b starts loading, and c is imported only after b has
    // finished.
    void openNext() {
        AppState& state = AppState::shared();
        while (next_ < paths_.size()) {
            // The index moves on before the work starts, so the call from the load's callback
            // continues with the following path.
            const QString path = paths_[next_++];
            const QFileInfo info(path);
            // Whatever is neither a document file nor a folder, a path that does not exist
            // included, goes to the image importer below.
            if (isDocumentFilePath(path) || info.isDir()) {
                const FileActivity::Token activity =
                    state.fileActivity().begin(QStringLiteral("Opening %1…").arg(info.fileName()));
                fileio::loadDocument(path, state.gpuContext(), this,
                                     [this, path, activity](fileio::IOResult<DocumentPtr> result) {
                                         // Ended before the result is looked at, so a failed load
                                         // leaves no line behind either.
                                         AppState::shared().fileActivity().end(activity);
                                         finish(path, std::move(result));
                                         openNext();
                                     });
                return;
            }
            finish(path, fileio::importImage(path, state.gpuContext()));
        }
        showFailures();
        // Deferred to the event loop, because this may be running inside a load callback that
        // still uses the object.
        deleteLater();
    }

private:
    // A failure is only added to the list, so one bad file does not stop the rest of the run.
    void finish(const QString& path, fileio::IOResult<DocumentPtr> result) {
        if (!result) {
            failures_ << QFileInfo(path).fileName() + QStringLiteral(": ") +
                             openFailureText(result);
            return;
        }
        // Keeps hold of the document through the post below, which is given only the bare pointer.
        const DocumentPtr document = std::move(result).value();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // Without a source file there is nothing to note as recent; the document is still
        // announced.
        if (document->sourceFileURL()) {
            AppState::shared().recentDocuments().note(document->sourceFileURL()->toLocalFile());
            center.post(notifications::recentDocumentsChanged);
        }
        center.post(notifications::openedImageDocument, document.get());
    }

    void showFailures() const {
        if (failures_.isEmpty())
            return;
        const QString title = failures_.size() == 1
                                  ? QStringLiteral("Failed to Open")
                                  : QStringLiteral("Failed to Open %1 Files").arg(failures_.size());
        AppState::shared().prompter().showWarning(title, failures_.join(QLatin1Char('\n')));
    }

    QStringList paths_;
    qsizetype next_ = 0;
    QStringList failures_;
};

}  // namespace

void openFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    (new OpenFilesRun(paths))->openNext();
}

// Imports before it returns, whatever the path's extension, and leaves the recent documents alone.
void importDroppedImage(const QString& path) {
    AppState& state = AppState::shared();
    fileio::IOResult<DocumentPtr> result = fileio::importImage(path, state.gpuContext());
    if (!result) {
        state.prompter().showWarning(QStringLiteral("Failed to Open Image"),
                                     openFailureText(result));
        return;
    }
    const DocumentPtr document = std::move(result).value();
    NotificationCenter::defaultCenter().post(notifications::openedImageDocument, document.get());
}

// A cancelled panel gives an empty list, which openFiles ignores.
void runOpenPanel() {
    openFiles(AppState::shared().prompter().runOpenPanel());
}

}  // namespace velvik
