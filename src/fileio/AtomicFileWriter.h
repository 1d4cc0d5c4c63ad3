#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

namespace velvik::fileio {

// Replaces the file at path with bytes, all or nothing: the bytes go to a temporary file in
// the destination's own folder, which is flushed to disk and then renamed over the
// destination. A failure at any step removes the temporary and leaves an existing
// destination exactly as it was. An existing destination's permissions are kept. False on
// failure (a folder that does not exist or cannot be written, a full disk, a path that names
// a folder).
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

// The same for content too large to hold in memory: write fills the temporary file (it may
// seek in it, and may run its writes on other threads as long as it has finished when it
// returns); when it returns false, the whole write fails as above.
bool writeFileAtomically(const QString& path, const std::function<bool(QFileDevice&)>& write);

}  // namespace velvik::fileio
