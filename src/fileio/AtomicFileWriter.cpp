#include "fileio/AtomicFileWriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace velvik::fileio {

bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
    return writeFileAtomically(
        path, [&bytes](QFileDevice& file) { return file.write(bytes) == bytes.size(); });
}

bool writeFileAtomically(const QString& path, const std::function<bool(QFileDevice&)>& write) {
    if (QFileInfo(path).isDir())
        return false;
    // QSaveFile writes beside the destination, syncs and renames on commit; without commit
    // (any failure) its destructor removes the temporary. It must never fall back to writing
    // the destination in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The data must be on disk before the rename makes it the destination, or a crash could
    // leave an empty file under the user's name.
    if (!write(file) || !file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace velvik::fileio
