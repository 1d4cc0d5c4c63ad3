/*
 * Builds documents and archives with known contents and takes them apart again, so tests can
 * compare them byte for byte. makeSampleDocument fills its textures through fillPattern, each with
 * its own seed; textureBytes reads them back and flattenNodes puts a tree in a fixed order for
 * comparison. On the file side, makeArchive and layerdataEntry write archives and entries from
 * given parts, and readArchive lists what an archive holds. processEventsUntil drives the event
 * loop while asynchronous work finishes.
 */
#include "DocumentTestUtil.h"

#include <zip.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstring>

#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "fileio/ZipArchiveWriter.h"
#include "gpu/Device.h"

namespace velvik::fileio::testing {
namespace {

// The sides differ and are both odd, so swapped axes or rows rounded up to an even width change
// the bytes.
constexpr std::int64_t kWidth = 17;
constexpr std::int64_t kHeight = 5;

gpu::TexturePtr makeLayerTexture(ColorMode mode, const gpu::GpuContext& context,
                                 std::uint32_t seed) {
    gpu::TexturePtr texture = context.device->makeTexture(
        {layerPixelFormat(mode), kWidth, kHeight, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    fillPattern(*texture, seed);
    return texture;
}

LayerMaskPtr makeMask(const gpu::GpuContext& context, std::uint32_t seed, bool enabled) {
    MaskTexturePtr texture = MaskTexture::create(kWidth, kHeight, context);
    fillPattern(*texture->texture(), seed);
    auto mask = std::make_shared<LayerMask>(texture);
    mask->setIsEnabled(enabled);
    return mask;
}

// Appends to out in pre-order. nodes must not be the same vector as out, since push_back could
// move the elements being walked.
void flattenInto(const std::vector<LayerNode>& nodes, std::vector<LayerNode>& out) {
    for (const LayerNode& node : nodes) {
        out.push_back(node);
        if (node.isFolder())
            flattenInto(node.folder()->children(), out);
    }
}

}  // namespace

std::vector<std::uint8_t> textureBytes(const gpu::Texture& texture) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(texture.deviceData());
    return {data, data + texture.byteSize()};
}

void fillPattern(gpu::Texture& texture, std::uint32_t seed) {
    // A writer like any other: what a save still reads is kept first.
    texture.willChange();
    auto* data = reinterpret_cast<std::uint8_t*>(texture.deviceData());
    // A linear congruential generator on wrapping 32-bit arithmetic, so a seed gives the same
    // bytes on every platform.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < texture.byteSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        data[i] = static_cast<std::uint8_t>(state >> 24);
    }
    texture.markChanged();
}

DocumentPtr makeSampleDocument(ColorMode mode, const gpu::GpuContext& context) {
    // The name has a non-ASCII letter, so a save that mishandles text encoding does not go
    // unnoticed.
    DocumentPtr document = Document::createEmpty("Sample ü", kWidth, kHeight, mode);
    // Has to come before the fill below, which dereferences the composite.
    document->createDisplayTextures(context);
    fillPattern(*document->compositedTexture(), 99);

    // Layers use seeds 1, 2 and 4, masks 3, 5 and 6, and the composite 99. As no seed is used
    // twice, a texture restored to the wrong owner shows up in a comparison.
    auto paint =
        std::make_shared<Layer>(QUuid::createUuid(), "Paint", makeLayerTexture(mode, context, 1),
                                0.3f, BlendMode::multiply, false, false);
    auto masked =
        std::make_shared<Layer>(QUuid::createUuid(), "Masked", makeLayerTexture(mode, context, 2));
    masked->setMask(makeMask(context, 3, true));
    auto empty = std::make_shared<LayerFolder>(QUuid::createUuid(), "Empty");
    auto veiled =
        std::make_shared<Layer>(QUuid::createUuid(), "Veiled", makeLayerTexture(mode, context, 4),
                                1.0f, BlendMode::difference, true, true);
    veiled->setMask(makeMask(context, 5, false));
    // The folder takes its children in the constructor, so they are built first.
    auto group = std::make_shared<LayerFolder>(QUuid::createUuid(), "Group",
                                               std::vector<LayerNode>{masked, empty, veiled}, 0.55f,
                                               BlendMode::screen, true, true);
    group->setIsExpanded(false);
    auto bare = std::make_shared<Layer>(QUuid::createUuid(), "Bare");
    bare->setMask(makeMask(context, 6, true));

    document->setRootNodes({paint, group, bare});
    // The active node sits inside the collapsed folder, so restoring it needs a search below the
    // root.
    document->setSelectedNodeID(masked->id());
    document->setForegroundColor(QColor(255, 128, 0));
    document->setBackgroundColor(QColor(0x33, 0x66, 0x99));
    // Thumbnails come last, once the tree and its pixels are complete.
    document->thumbnailManager().generateAllThumbnails(*document);
    return document;
}

std::vector<LayerNode> flattenNodes(const std::vector<LayerNode>& nodes) {
    std::vector<LayerNode> out;
    flattenInto(nodes, out);
    return out;
}

std::vector<ArchiveEntry> readArchive(const QByteArray& archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it reads straight from archive, which must stay
    // alive until the zip is closed.
    zip_source_t* source = zip_source_buffer_create(
        archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    std::vector<ArchiveEntry> entries;
    if (!zip) {
        // A successful open takes over the source; after a failed one it still belongs to the
        // caller and has to be freed here.
        if (source)
            zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        ArchiveEntry entry{QString::fromUtf8(stat.name), stat.comp_method, {}};
        entry.data.resize(static_cast<qsizetype>(stat.size));
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (file) {
            const zip_int64_t read = zip_fread(file, entry.data.data(), stat.size);
            // A failed or short read keeps the entry, with its name and method, but marks the data
            // so that a comparison fails visibly.
            if (read != static_cast<zip_int64_t>(stat.size))
                entry.data = "<unreadable>";
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    // Closes without writing anything back and releases the source too.
    zip_discard(zip);
    return entries;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray makeArchive(const std::vector<std::pair<QString, QByteArray>>& entries, bool deflate) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ZipArchiveWriter writer(buffer);
    for (const auto& [name, data] : entries) {
        writer.addEntry(
            name, deflate ? ZipArchiveWriter::Method::deflated : ZipArchiveWriter::Method::stored,
            std::as_bytes(std::span(data.constData(), static_cast<std::size_t>(data.size()))));
    }
    // A ZIP file ends with its central directory, so the archive is complete only after this call.
    writer.finish();
    return bytes;
}

// Writes a 24-byte header and then the pixels. For 2 x 3 pixels of 4 bytes the row length is 8 and
// the default pixels take 24 bytes, 48 in all. Pixels passed in are appended as they are, whatever
// their size, so an entry can disagree with its header.
QByteArray layerdataEntry(std::uint16_t code, std::uint32_t width, std::uint32_t height,
                          std::size_t bytesPerPixel, std::optional<QByteArray> pixels,
                          const char* magic) {
    // Exactly four bytes are read, so magic needs at least four characters.
    QByteArray entry(magic, 4);
    // Little-endian: put(0x0102, 2) appends 02, then 01.
    const auto put = [&entry](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            entry.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(1, 2);
    put(code, 2);
    put(width, 4);
    put(height, 4);
    put(width * bytesPerPixel, 4);
    put(0, 4);
    if (!pixels) {
        pixels = QByteArray(static_cast<qsizetype>(width * height * bytesPerPixel), '\0');
        // Bytes run 3, 10, 17 and so on, wrapping at 256; as 7 is odd, no value recurs within 256
        // bytes.
        for (qsizetype i = 0; i < pixels->size(); ++i)
            (*pixels)[i] = static_cast<char>(i * 7 + 3);
    }
    entry.append(*pixels);
    return entry;
}

bool processEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60000);
    // The condition is tested before any event runs, so one that already holds returns at once,
    // even with nothing queued.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns immediately when the queue is empty; the short sleep keeps the
        // loop from occupying a core while other threads work.
        QThread::msleep(1);
    }
    return true;
}

}  // namespace velvik::fileio::testing
