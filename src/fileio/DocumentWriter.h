#pragma once

#include <QIODevice>
#include <QString>

#include "fileio/DocumentIOError.h"
#include "fileio/SaveSnapshot.h"
#include "gpu/GpuContext.h"

namespace velvik::fileio {

// Writes the archive of a snapshot to device (seekable, open for writing): "manifest.json"
// deflated, "preview.png" stored when the snapshot has a preview and it encodes as PNG,
// then every layer data entry (24-byte header and raw rows) deflated on all cores. Pixels not
// copied into the snapshot are read back here, one texture at a time. Any thread; uses the
// context only to read back textures. saveFailed when a read-back or a write fails; a write
// the device refused carries the device's error description.
IOStatus writeDocumentArchive(const SaveSnapshot& snapshot, QIODevice& device,
                              const gpu::GpuContext& context);

// Writes the snapshot's archive to path, all or nothing: into a temporary file beside the
// destination, flushed to disk, then renamed over it (see writeFileAtomically). On failure
// the temporary file is gone and an existing destination is untouched. saveFailed on any
// failure, with the system's error and the path when the file system refused.
IOStatus writeSnapshot(const SaveSnapshot& snapshot, const QString& path,
                       const gpu::GpuContext& context);

}  // namespace velvik::fileio
