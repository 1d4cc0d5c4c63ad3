#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "fileio/DocumentFormat.h"
#include "fileio/DocumentIOError.h"
#include "fileio/ZipArchiveReader.h"

namespace velvik::fileio {

// An opened document archive: the manifest's bytes, and the archive itself for the entries
// the manifest names. Only the manifest has been inflated; nothing else is read unless the
// load asks for it.
struct ExtractedZIPData {
    QByteArray manifestData;
    std::shared_ptr<ZipArchiveReader> archive;
};

// Opens the archive at path (or in bytes) and reads its "manifest.json" (the last one, when
// there are several). loadFailed when the archive cannot be opened or is inconsistent, the
// manifest is missing, empty, larger than kMaxManifestBytes or damaged, with the reason
// (unreadableFile, notADocument, damagedArchive, unreadableManifest). Any thread.
IOResult<ExtractedZIPData> extractZIP(const QString& path);
IOResult<ExtractedZIPData> extractZIP(std::shared_ptr<const QByteArray> bytes);

// The manifest checked as a load needs it: format version 3 (looked at first), every
// required member present and typed, canvas sides within 1...16384. loadFailed otherwise,
// with the reason: newerVersion or unsupportedVersion, unreadableManifest, tooLarge for a
// side above 16384.
IOResult<Manifest> readManifest(const QByteArray& manifestData);

}  // namespace velvik::fileio
