/*
 * Opens a document archive from a path or from memory, inflates its manifest, and checks that
 * manifest in a separate second step. Both extractZIP overloads end in readManifestEntry, which
 * returns the manifest bytes together with the still open archive. readManifest then works on
 * those bytes alone, so a version or canvas is refused without touching the archive.
 */
#include "fileio/DocumentReader.h"

#include "fileio/ManifestJson.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

IOResult<ExtractedZIPData> readManifestEntry(std::unique_ptr<ZipArchiveReader> archive,
                                             LoadFailureReason openFailure) {
    if (!archive)
        return openFailure;
    const std::optional<ZipArchiveReader::Entry> entry = archive->find(kManifestEntryName);
    if (!entry)
        return LoadFailureReason::notADocument;
    // The declared size is tested before inflating, so an oversized manifest counts as unreadable,
    // while a failed read below counts as a damaged archive.
    if (entry->size > static_cast<std::uint64_t>(kMaxManifestBytes))
        return LoadFailureReason::unreadableManifest;
    std::optional<QByteArray> manifest = archive->readAll(*entry, kMaxManifestBytes);
    if (!manifest)
        return LoadFailureReason::damagedArchive;
    if (manifest->isEmpty())
        return LoadFailureReason::notADocument;
    return ExtractedZIPData{std::move(*manifest), std::move(archive)};
}

bool isCanvasSide(std::int64_t side) {
    return side >= 1 && side <= gpu::kMaxTextureDimension;
}

}  // namespace

IOResult<ExtractedZIPData> extractZIP(const QString& path) {
    // This reason stands if openFile returns null without setting another.
    LoadFailureReason failure = LoadFailureReason::unreadableFile;
    std::unique_ptr<ZipArchiveReader> archive = ZipArchiveReader::openFile(path, &failure);
    return readManifestEntry(std::move(archive), failure);
}

IOResult<ExtractedZIPData> extractZIP(std::shared_ptr<const QByteArray> bytes) {
    LoadFailureReason failure = LoadFailureReason::notADocument;
    std::unique_ptr<ZipArchiveReader> archive =
        ZipArchiveReader::openBytes(std::move(bytes), &failure);
    return readManifestEntry(std::move(archive), failure);
}

IOResult<Manifest> readManifest(const QByteArray& manifestData) {
    // The version decides how the rest is to be read, so it is checked on its own first.
    const IOResult<std::int64_t> version = decodeFormatVersion(manifestData);
    if (!version)
        return LoadFailureReason::unreadableManifest;
    // With format version 3, a file marked 4 gives newerVersion and one marked 2 gives
    // unsupportedVersion.
    if (*version > kFormatVersion)
        return LoadFailureReason::newerVersion;
    if (*version != kFormatVersion)
        return LoadFailureReason::unsupportedVersion;
    IOResult<Manifest> manifest = decodeManifest(manifestData);
    if (!manifest)
        return LoadFailureReason::unreadableManifest;
    const std::int64_t width = manifest->document.canvasWidth;
    const std::int64_t height = manifest->document.canvasHeight;
    // Comes before isCanvasSide, which refuses large sides too but for another reason: 20000 by
    // 100 gives tooLarge, 0 by 100 unreadableManifest.
    if (width > gpu::kMaxTextureDimension || height > gpu::kMaxTextureDimension)
        return LoadFailureReason::tooLarge;
    if (!isCanvasSide(width) || !isCanvasSide(height))
        return LoadFailureReason::unreadableManifest;
    return manifest;
}

}  // namespace velvik::fileio
