#include "fileio/DocumentReader.h"

#include "fileio/ManifestJson.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

IOResult<ExtractedZIPData> readManifestEntry(std::unique_ptr<ZipArchiveReader> archive) {
    if (!archive)
        return DocumentIOError::loadFailed;
    const std::optional<ZipArchiveReader::Entry> entry = archive->find(kManifestEntryName);
    if (!entry)
        return DocumentIOError::loadFailed;
    std::optional<QByteArray> manifest = archive->readAll(*entry, kMaxManifestBytes);
    if (!manifest || manifest->isEmpty())
        return DocumentIOError::loadFailed;
    return ExtractedZIPData{std::move(*manifest), std::move(archive)};
}

bool isCanvasSide(std::int64_t side) {
    return side >= 1 && side <= gpu::kMaxTextureDimension;
}

}  // namespace

IOResult<ExtractedZIPData> extractZIP(const QString& path) {
    return readManifestEntry(ZipArchiveReader::openFile(path));
}

IOResult<ExtractedZIPData> extractZIP(std::shared_ptr<const QByteArray> bytes) {
    return readManifestEntry(ZipArchiveReader::openBytes(std::move(bytes)));
}

IOResult<Manifest> readManifest(const QByteArray& manifestData) {
    // The version decides how the rest is to be read, so it is checked on its own first.
    const IOResult<std::int64_t> version = decodeFormatVersion(manifestData);
    if (!version || *version != kFormatVersion)
        return DocumentIOError::loadFailed;
    IOResult<Manifest> manifest = decodeManifest(manifestData);
    if (!manifest)
        return manifest;
    if (!isCanvasSide(manifest->document.canvasWidth) ||
        !isCanvasSide(manifest->document.canvasHeight)) {
        return DocumentIOError::loadFailed;
    }
    return manifest;
}

}  // namespace velvik::fileio
