// Writes the seed corpus of document_load_fuzz into the folder given: a small document of each
// colour mode (folders, enabled and disabled masks, a layer without pixels) saved as a
// document file, and kVariants mutations of each, named after it with .0, .1, ...: half of
// them change bytes of the archive itself, half change the manifest's text and write the
// archive again around it, so that replaying the corpus reaches the manifest and layer
// checks even without libFuzzer. Each document is also written spelled out (".spelled", the
// target's "QFZ1" form) with as many mutations of that text, for the fuzzer to work on; and
// each once more claiming the largest canvas, its entries as they are (-huge-canvas) and
// claiming that canvas's rows in their few bytes (-huge-canvas-tiny-entries).

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <random>

#include "SeedFiles.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "fileio/DocumentWriter.h"
#include "fileio/SaveSnapshot.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/Library.h"

namespace {

using namespace velvik;

constexpr int kVariants = 40;
constexpr std::int64_t kWidth = 6;
constexpr std::int64_t kHeight = 4;

void fill(gpu::Texture& texture, std::uint32_t seed) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(texture.deviceData());
    for (std::size_t i = 0; i < texture.byteSize(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
}

LayerMaskPtr makeMask(const gpu::GpuContext& context, bool enabled) {
    MaskTexturePtr texture = MaskTexture::create(kWidth, kHeight, context);
    fill(*texture->texture(), 5);
    auto mask = std::make_shared<LayerMask>(texture);
    mask->setIsEnabled(enabled);
    return mask;
}

DocumentPtr makeDocument(ColorMode mode, const gpu::GpuContext& context) {
    DocumentPtr document = Document::createEmpty("Seed", kWidth, kHeight, mode);
    document->createDisplayTextures(context);
    const auto layer = [&](const char* name, std::uint32_t seed) {
        gpu::TexturePtr texture = context.device->makeTexture(
            {layerPixelFormat(mode), kWidth, kHeight, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
        fill(*texture, seed);
        return std::make_shared<Layer>(QUuid::createUuid(), name, texture, 0.75f,
                                       BlendMode::overlay);
    };
    auto bottom = layer("Bottom", 1);
    auto inner = layer("Inner", 2);
    inner->setMask(makeMask(context, true));
    auto veiled = layer("Veiled", 3);
    veiled->setMask(makeMask(context, false));
    auto bare = std::make_shared<Layer>(QUuid::createUuid(), "Bare");
    auto folder = std::make_shared<LayerFolder>(
        QUuid::createUuid(), "Folder",
        std::vector<LayerNode>{inner, std::make_shared<LayerFolder>(QUuid::createUuid(), "Empty"),
                               veiled},
        0.5f, BlendMode::screen, true, true);
    document->setRootNodes({bottom, folder, bare});
    document->setSelectedNodeID(inner->id());
    return document;
}

QByteArray archiveOf(const fileio::SaveSnapshot& snapshot, const gpu::GpuContext& context) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!fileio::writeDocumentArchive(snapshot, buffer, context))
        return {};
    return bytes;
}

QByteArray mutate(QByteArray bytes, std::mt19937& random) {
    const auto pick = [&](qsizetype n) {
        return std::uniform_int_distribution<qsizetype>(0, n - 1)(random);
    };
    const int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        switch (pick(4)) {
            case 0:
                bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                bytes[pick(bytes.size())] = "0123456789-{}[]\":,.e"[pick(20)];
                break;
            case 2:
                bytes.remove(pick(bytes.size()), pick(16) + 1);
                break;
            default: {
                const qsizetype from = pick(bytes.size());
                bytes.insert(pick(bytes.size()), bytes.mid(from, pick(64) + 1));
            }
        }
    }
    return bytes;
}

// The document's entries in the fuzz target's spelled-out form.
QByteArray spelledOut(const fileio::SaveSnapshot& snapshot) {
    QByteArray out = "QFZ1\n" + snapshot.manifestData;
    for (const fileio::SaveSnapshot::LayerEntry& entry : snapshot.layerEntries) {
        const auto header = fileio::LayerdataHeader::make(entry.layerdataFormat, entry.pixelFormat,
                                                          entry.width, entry.height)
                                .encode();
        out += "\n@@entry@@ " + entry.entryPath.toUtf8() + "\n";
        out.append(reinterpret_cast<const char*>(header.data()),
                   static_cast<qsizetype>(header.size()));
        const gpu::Texture& texture = *entry.texture;
        out.append(reinterpret_cast<const char*>(texture.deviceData()),
                   static_cast<qsizetype>(texture.byteSize()));
    }
    return out;
}

// The manifest with a canvas of side x side pixels.
QByteArray withCanvas(const QByteArray& manifest, int side) {
    QJsonObject root = QJsonDocument::fromJson(manifest).object();
    QJsonObject document = root["document"].toObject();
    document["canvasWidth"] = side;
    document["canvasHeight"] = side;
    root["document"] = document;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void putLittle32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The archive with every layer entry declaring size bytes (in its local and central headers),
// far more than its few compressed bytes can hold.
QByteArray withLayerEntriesClaiming(QByteArray archive, std::uint32_t size) {
    const struct {
        QByteArray signature;
        qsizetype sizeAt, nameLengthAt, nameAt;
    } headers[] = {{QByteArray("PK\x03\x04", 4), 22, 26, 30},
                   {QByteArray("PK\x01\x02", 4), 24, 28, 46}};
    for (const auto& header : headers) {
        for (qsizetype at = archive.indexOf(header.signature); at >= 0;
             at = archive.indexOf(header.signature, at + 4)) {
            if (archive.mid(at + header.nameAt, 7) == "layers/")
                putLittle32(archive, at + header.sizeAt, size);
        }
    }
    return archive;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::optional<QDir> folder = velvik::fuzz::seedFolder(argc, argv, "document_load_seeds");
    if (!folder)
        return argc != 2 ? 2 : 1;
    const QDir& dir = *folder;
    auto device = std::make_shared<gpu::Device>(std::size_t{64} << 20);
    const auto context =
        gpu::GpuContext::create(device, device->makeCommandQueue(), gpu::Library::makeDefault());
    bool ok = true;
    const std::pair<ColorMode, const char*> modes[] = {{ColorMode::grayscale8, "grey8"},
                                                       {ColorMode::grayscale16, "grey16"},
                                                       {ColorMode::rgb8, "rgb8"},
                                                       {ColorMode::rgb16, "rgb16"}};
    for (const auto& [mode, name] : modes) {
        const DocumentPtr document = makeDocument(mode, *context);
        auto snapshot =
            fileio::makeSaveSnapshot(*document, *context, fileio::PixelCopy::whenWritten);
        if (!snapshot)
            return 1;
        const QString base = QString(name) + ".quelm";
        const QByteArray archive = archiveOf(*snapshot, *context);
        ok &= velvik::fuzz::writeSeed(dir, base, archive);
        std::mt19937 random(static_cast<unsigned>(qHash(base)));
        const QByteArray spelled = spelledOut(*snapshot);
        ok &= velvik::fuzz::writeSeed(dir, QString(name) + ".spelled", spelled);
        for (int i = 0; i < kVariants; ++i)
            ok &= velvik::fuzz::writeSeed(dir, QString(name) + ".spelled." + QString::number(i),
                                          mutate(spelled, random));
        const QByteArray manifest = snapshot->manifestData;
        // Small archives that claim a canvas of the largest size: with entries of their own
        // small size, and with entries that claim the canvas's rows in a few bytes. Both are
        // refused before any texture is made.
        snapshot->manifestData = withCanvas(manifest, 16384);
        const QByteArray hugeCanvas = archiveOf(*snapshot, *context);
        ok &= velvik::fuzz::writeSeed(dir, QString(name) + "-huge-canvas.quelm", hugeCanvas);
        ok &= velvik::fuzz::writeSeed(dir, QString(name) + "-huge-canvas-tiny-entries.quelm",
                                      withLayerEntriesClaiming(hugeCanvas, 0x7FFFFFF0u));
        snapshot->manifestData = manifest;
        for (int i = 0; i < kVariants; ++i) {
            QByteArray variant;
            if (i % 2 == 0) {
                variant = mutate(archive, random);
            } else {
                snapshot->manifestData = mutate(manifest, random);
                variant = archiveOf(*snapshot, *context);
            }
            ok &= velvik::fuzz::writeSeed(dir, base + "." + QString::number(i), variant);
        }
    }
    return ok ? 0 : 1;
}
