#include "fileio/AtomicFileWriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velvik::fileio {
namespace {

QString systemErrorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

IOStatus refused(const QString& path, const QString& description) {
    return IOFailure{DocumentIOError::saveFailed, std::nullopt, SystemError{description, path}};
}

// The writer's failure, completed with what the file knows: the system's error when the
// writer gave none, and the path.
IOStatus writerFailure(const QString& path, const IOFailure& failure, const QFileDevice& file) {
    IOFailure completed = failure;
    if (!completed.systemError && file.error() != QFileDevice::NoError)
        completed.systemError = SystemError{file.errorString(), {}};
    if (completed.systemError && completed.systemError->path.isEmpty())
        completed.systemError->path = path;
    return completed;
}

}  // namespace

IOStatus writeFileAtomically(const QString& path, const QByteArray& bytes) {
    return writeFileAtomically(path, [&bytes](QFileDevice& file) -> IOStatus {
        if (file.write(bytes) != bytes.size())
            return DocumentIOError::saveFailed;
        return Done{};
    });
}

IOStatus writeFileAtomically(const QString& path,
                             const std::function<IOStatus(QFileDevice&)>& write) {
    if (QFileInfo(path).isDir())
        return refused(path, systemErrorText(EISDIR));
    // QSaveFile writes beside the destination, syncs and renames on commit; without commit
    // (any failure) its destructor removes the temporary. It must never fall back to writing
    // the destination in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return refused(path, file.errorString());
    const IOStatus written = write(file);
    if (!written) {
        // Read before cancelling, which puts an error of its own in the file's place.
        const IOStatus failure = writerFailure(path, written.failure(), file);
        file.cancelWriting();
        return failure;
    }
    // The data must be on disk before the rename makes it the destination, or a crash could
    // leave an empty file under the user's name.
    if (!file.flush()) {
        const IOStatus failure = refused(path, file.errorString());
        file.cancelWriting();
        return failure;
    }
    if (::fsync(file.handle()) != 0) {
        const IOStatus failure = refused(path, systemErrorText(errno));
        file.cancelWriting();
        return failure;
    }
    if (!file.commit())
        return refused(path, file.errorString());
    return Done{};
}

}  // namespace velvik::fileio
