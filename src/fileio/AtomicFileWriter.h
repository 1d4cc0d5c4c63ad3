#pragma once

#include <QByteArray>
#include <QString>

namespace velvik::fileio {

// Replaces the file at path with bytes, all or nothing: the bytes go to a temporary file in
// the destination's own folder, which is flushed to disk and then renamed over the
// destination. A failure at any step removes the temporary and leaves an existing
// destination exactly as it was. An existing destination's permissions are kept. False on
// failure (a folder that does not exist or cannot be written, a full disk, a path that names
// a folder).
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velvik::fileio
