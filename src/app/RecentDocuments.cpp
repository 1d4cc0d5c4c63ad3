/*
 * Keeps the recent files list in settings without caching it: each call builds a fresh QSettings
 * object and reads or writes the stored list through that.
 */
#include "app/RecentDocuments.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace velvik {
namespace {

const QString kKey = QStringLiteral("recentDocuments");

QSettings settings() {
    return QSettings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"));
}

}  // namespace

QStringList RecentDocuments::paths() const {
    QStringList paths = settings().value(kKey).toStringList();
    paths.removeAll(QString());
    return paths.mid(0, kMaxCount);
}

void RecentDocuments::note(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList paths = this->paths();
    // Removal before prepending turns a repeat into a move: noting b on a, b, c gives b, a, c.
    paths.removeAll(clean);
    paths.prepend(clean);
    settings().setValue(kKey, paths.mid(0, kMaxCount));
}

void RecentDocuments::clear() {
    settings().remove(kKey);
}

}  // namespace velvik
