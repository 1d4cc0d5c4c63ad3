#include "fileio/DocumentWriter.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/BlitPass.h"
#include "fileio/AtomicFileWriter.h"
#include "fileio/PreviewImage.h"
#include "fileio/ZipArchiveWriter.h"

namespace velvik::fileio {
namespace {

std::span<const std::byte> asBytes(const QByteArray& bytes) {
    return std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// A layer entry's data (its header, then its kept pixels) in the chunks deflateParallel cuts
// bytes into, each copied out of the kept pixels into the compressing thread's own scratch as
// it is compressed: the save holds no copy of the layer, and an edit waits for one chunk at most.
class KeptEntrySource final : public DeflateSource {
public:
    KeptEntrySource(std::span<const std::byte> header, KeptPixels& pixels, std::size_t pixelBytes)
        : header_(header), pixels_(pixels), size_(header.size() + pixelBytes) {}

    std::uint64_t size() const { return size_; }
    std::uint64_t chunkCount() const override {
        return std::max<std::uint64_t>(1, (size_ + kDeflateChunkBytes - 1) / kDeflateChunkBytes);
    }

    bool read(std::uint64_t index, DeflateChunk& chunk) override {
        try {
            const std::size_t offset = index * kDeflateChunkBytes;
            const std::size_t length = std::min<std::size_t>(kDeflateChunkBytes, size_ - offset);
            std::vector<std::byte>& scratch = scratch_.local();
            scratch.resize(length);
            std::size_t filled = 0;
            if (offset < header_.size()) {
                filled = std::min(length, header_.size() - offset);
                std::memcpy(scratch.data(), header_.data() + offset, filled);
            }
            const std::size_t pixelOffset = offset + filled - header_.size();
            if (!pixels_.copyBytes(pixelOffset, std::span(scratch).subspan(filled)))
                return false;
            chunk.data.emplace_back(scratch);
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    std::span<const std::byte> header_;
    KeptPixels& pixels_;
    std::size_t size_;
    tbb::enumerable_thread_specific<std::vector<std::byte>> scratch_;
};

// The entry's pixels are deflated as the device's own work: kept ones chunk by chunk, those of
// a document that cannot change meanwhile where they lie.
bool writeLayerEntry(ZipArchiveWriter& archive, const SaveSnapshot::LayerEntry& entry,
                     const gpu::GpuContext& context) {
    const std::size_t pixelBytes =
        static_cast<std::size_t>(entry.width) * entry.bpp * static_cast<std::size_t>(entry.height);
    const auto header =
        LayerdataHeader::make(entry.layerdataFormat, entry.pixelFormat, entry.width, entry.height)
            .encode();
    if (entry.kept) {
        KeptEntrySource source(header, *entry.kept, pixelBytes);
        const bool written = runDeviceWork(
            context, [&] { return archive.addEntry(entry.entryPath, source, source.size()); });
        entry.kept->finish();
        return written;
    }
    const gpu::Texture* texture = entry.texture.get();
    if (texture == nullptr || texture->byteSize() != pixelBytes)
        return false;
    return runDeviceWork(context, [&] {
        const std::array<std::span<const std::byte>, 2> parts{
            std::span<const std::byte>(header),
            std::span<const std::byte>(texture->deviceData(), pixelBytes)};
        return archive.addEntry(entry.entryPath, ZipArchiveWriter::Method::deflated, parts);
    });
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
    const std::optional<QByteArray> preview =
        snapshot.preview ? encodePreviewPNG(*snapshot.preview, snapshot.colorMode, context)
                         : std::nullopt;
    if (preview) {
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
