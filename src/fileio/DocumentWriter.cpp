#include "fileio/DocumentWriter.h"

#include <array>
#include <span>

#include "fileio/AtomicFileWriter.h"
#include "fileio/PreviewImage.h"
#include "fileio/ZipArchiveWriter.h"

namespace velvik::fileio {
namespace {

std::span<const std::byte> asBytes(const QByteArray& bytes) {
    return std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool writeLayerEntry(ZipArchiveWriter& archive, const SaveSnapshot::LayerEntry& entry,
                     const gpu::GpuContext& context) {
    gpu::BufferPtr pixels = entry.pixels;
    if (!pixels) {
        IOResult<gpu::BufferPtr> readBack = readTexturePixels(*entry.texture, context);
        if (!readBack)
            return false;
        pixels = std::move(readBack).value();
    }
    const std::size_t pixelBytes =
        static_cast<std::size_t>(entry.width) * entry.bpp * static_cast<std::size_t>(entry.height);
    if (pixels->length() < pixelBytes)
        return false;
    const auto header =
        LayerdataHeader::make(entry.layerdataFormat, entry.pixelFormat, entry.width, entry.height)
            .encode();
    const std::array<std::span<const std::byte>, 2> parts{
        std::span<const std::byte>(header),
        std::span<const std::byte>(pixels->contents(), pixelBytes)};
    return archive.addEntry(entry.entryPath, ZipArchiveWriter::Method::deflated, parts);
}

}  // namespace

IOStatus writeDocumentArchive(const SaveSnapshot& snapshot, QIODevice& device,
                              const gpu::GpuContext& context) {
    ZipArchiveWriter archive(device);
    // A refused write carries the device's words for it, so the user learns why.
    const auto failed = [&archive]() -> IOStatus {
        if (archive.deviceError().isEmpty())
            return DocumentIOError::saveFailed;
        return IOFailure{DocumentIOError::saveFailed, std::nullopt,
                         SystemError{archive.deviceError(), {}}};
    };
    if (!archive.addEntry(kManifestEntryName, ZipArchiveWriter::Method::deflated,
                          asBytes(snapshot.manifestData))) {
        return failed();
    }
    // The PNG is compressed already; deflating it again would only cost time.
    if (const std::optional<QByteArray> preview = makePreviewPNG(
            snapshot.compositedTexture.get(), snapshot.colorMode, kPreviewMaxSide, context)) {
        if (!archive.addEntry(kPreviewEntryName, ZipArchiveWriter::Method::stored,
                              asBytes(*preview))) {
            return failed();
        }
    }
    for (const SaveSnapshot::LayerEntry& entry : snapshot.layerEntries) {
        if (!writeLayerEntry(archive, entry, context))
            return failed();
    }
    if (!archive.finish())
        return failed();
    return Done{};
}

IOStatus writeSnapshot(const SaveSnapshot& snapshot, const QString& path,
                       const gpu::GpuContext& context) {
    return writeFileAtomically(
        path, [&](QFileDevice& file) { return writeDocumentArchive(snapshot, file, context); });
}

}  // namespace velvik::fileio
