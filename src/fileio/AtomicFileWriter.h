#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

#include "fileio/DocumentIOError.h"

namespace velvik::fileio {

// Replaces the file at path with bytes, all or nothing: the bytes go to a temporary file in
// the destination's own folder, which is flushed to disk and then renamed over the
// destination. A failure at any step removes the temporary and leaves an existing
// destination exactly as it was. An existing destination's permissions are kept.
// On failure (a folder that does not exist or cannot be written, a full disk, a path that
// names a folder) saveFailed with the system's error and path, so the user learns why.
IOStatus writeFileAtomically(const QString& path, const QByteArray& bytes);

// The same for content too large to hold in memory: write fills the temporary file (it may
// seek in it, and may run its writes on other threads as long as it has finished when it
// returns); when it fails, the whole write fails as above, with write's own failure. Where
// that failure names no system error but the file reports one, the file's is added; the
// path is filled in where the failure has none.
IOStatus writeFileAtomically(const QString& path,
                             const std::function<IOStatus(QFileDevice&)>& write);

}  // namespace velvik::fileio
