/*
 * Chooses how a document is saved, writes its flattened image to disk and puts file errors into
 * words. saveRoute decides from the source file's path and format, and adoptDocumentFile sets both
 * after a write, so a document adopted at a quelm path takes the inPlace route next time.
 * panelFolder reads back, through the settings, the folder that notePanelChoice stored. Failures
 * travel as fileio::IOFailure values, which describeIOError turns into one sentence.
 */
#include "app/DocumentWriting.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "app/AppState.h"
#include "fileio/AtomicFileWriter.h"

namespace velvik {

bool isDocumentFilePath(const QString& path) {
    // suffix() is the text after the last full stop, so "plan.v2.QUELM" counts as a document file
    // and "plan.quelm.png" does not.
    return QFileInfo(path).suffix().toLower() == QLatin1String("quelm");
}

std::optional<QString> sourceFilePath(const Document& document) {
    if (!document.sourceFileURL())
        return std::nullopt;
    return document.sourceFileURL()->toLocalFile();
}

SaveRoute saveRoute(const Document& document) {
    const std::optional<QString> path = sourceFilePath(document);
    if (path && isDocumentFilePath(*path))
        return SaveRoute::inPlace;
    // All three conditions must hold: once isSinglePlainLayer() is false, a document opened from
    // "photo.png" falls through to newFile and its image file is left alone.
    if (path && document.sourceFileFormat() && document.isSinglePlainLayer())
        return SaveRoute::imageWriteBack;
    return SaveRoute::newFile;
}

fileio::IOStatus writeFlattenedImage(Document& document, const QString& path,
                                     fileio::ImageFileType fileType) {
    AppState& state = AppState::shared();
    // A composite that cannot be brought up to date would put stale pixels into the file.
    if (!document.compositedTexture() || !state.compositeIfNeeded(document))
        return fileio::DocumentIOError::exportFailed;
    const std::optional<QByteArray> bytes = fileio::encodeImage(
        *document.compositedTexture(), document.colorMode(), fileType, state.gpuContext());
    if (!bytes)
        return fileio::DocumentIOError::exportFailed;
    const fileio::IOStatus written = fileio::writeFileAtomically(path, *bytes);
    if (!written) {
        // The image's error, with the system's reason the write gave.
        fileio::IOFailure failure = written.failure();
        // Only the code is replaced; the rest of the failure is kept, so describeIOError can still
        // name the file and the system's reason in its sentence about the image.
        failure.error = fileio::DocumentIOError::exportFailed;
        return failure;
    }
    return fileio::Done{};
}

QString proposedDocumentFileName(const Document& document) {
    return document.name() + QStringLiteral(".quelm");
}

namespace {

const QString kLastPanelFolderKey = QStringLiteral("lastSavePanelFolder");

QSettings settings() {
    return QSettings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"));
}

}  // namespace

QString panelFolder(const Document& document) {
    if (const std::optional<QString> path = sourceFilePath(document)) {
        const QFileInfo file(*path);
        // Only the folder has to exist: a source file that was deleted or moved still leads to the
        // place it was in.
        if (file.absoluteDir().exists())
            return file.absolutePath();
    }
    const QString last = settings().value(kLastPanelFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void notePanelChoice(const QString& path) {
    // absolutePath() drops the file name: "/home/a/pics/x.png" stores "/home/a/pics".
    settings().setValue(kLastPanelFolderKey, QFileInfo(path).absolutePath());
}

void adoptDocumentFile(Document& document, const QString& path) {
    document.setSourceFileURL(QUrl::fromLocalFile(path));
    // With the image format cleared, saveRoute can no longer choose imageWriteBack for this
    // document.
    document.setSourceFileFormat(std::nullopt);
    document.setIsDirty(false);
    // completeBaseName() cuts only the last extension: "poster.v2.quelm" gives the name
    // "poster.v2".
    document.setName(QFileInfo(path).completeBaseName());
}

QString describeIOError(const fileio::IOFailure& failure) {
    // The most specific explanation wins: a known load reason first, then the system's error, and
    // the bare code only when neither is set.
    if (failure.reason)
        return fileio::loadFailureText(*failure.reason);
    if (failure.systemError) {
        // The system's own words for what went wrong, after the file they concern.
        const fileio::SystemError& system = *failure.systemError;
        const QString file = system.path.isEmpty()
                                 ? QStringLiteral("the file")
                                 : QStringLiteral("\u201C%1\u201D").arg(system.path);
        switch (failure.error) {
            case fileio::DocumentIOError::exportFailed:
                // Both values go in through one arg() call, so a "%2" inside a file name is shown
                // as it is and not taken for the second placeholder.
                return QStringLiteral("The image could not be written to %1: %2.")
                    .arg(file, system.description);
            case fileio::DocumentIOError::loadFailed:
                return QStringLiteral("The file %1 could not be read: %2.")
                    .arg(file, system.description);
            case fileio::DocumentIOError::saveFailed:
                return QStringLiteral("The document could not be written to %1: %2.")
                    .arg(file, system.description);
        }
    }
    switch (failure.error) {
        case fileio::DocumentIOError::exportFailed:
            return QStringLiteral("The image could not be made or written to the file.");
        case fileio::DocumentIOError::loadFailed:
            return QStringLiteral("The file could not be read as a Velvik document or an image.");
        case fileio::DocumentIOError::saveFailed:
            return QStringLiteral("The document could not be written to the file.");
    }
    // Reached only by an error value outside the three cases above.
    return QStringLiteral("The file operation failed.");
}

}  // namespace velvik
