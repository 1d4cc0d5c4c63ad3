#include "fileio/SaveSnapshot.h"

#include "engine/ColorHexString.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "fileio/DocumentFormat.h"
#include "fileio/ManifestJson.h"
#include "fileio/PreviewImage.h"

namespace velvik::fileio {
namespace {

// Whether no folder below nodes sits deeper than limit levels (the root list is level 0).
// Stops descending at the limit, so an absurd tree costs no deep recursion.
bool foldersWithin(const std::vector<LayerNode>& nodes, int level, int limit) {
    for (const LayerNode& node : nodes) {
        if (!node.isFolder())
            continue;
        if (level + 1 > limit || !foldersWithin(node.folder()->children(), level + 1, limit))
            return false;
    }
    return true;
}

// Whether every layer and mask texture is what a load accepts: the canvas size, and the
// colour mode's layer format or R16Float for masks.
bool texturesLoadable(const Document& document) {
    const auto fits = [&](const gpu::TexturePtr& texture, gpu::PixelFormat format) {
        return !texture ||
               (texture->width() == document.canvasWidth() &&
                texture->height() == document.canvasHeight() && texture->pixelFormat() == format);
    };
    for (const std::shared_ptr<Layer>& layer : Document::allLayers(document.rootNodes())) {
        if (!fits(layer->texture(), layerPixelFormat(document.colorMode())) ||
            (layer->mask() &&
             !fits(layer->mask()->maskTexture()->texture(), gpu::PixelFormat::R16Float))) {
            return false;
        }
    }
    return true;
}

SaveSnapshot::LayerEntry makeEntry(QString path, const gpu::TexturePtr& texture,
                                   LayerdataFormat code) {
    SaveSnapshot::LayerEntry entry;
    entry.entryPath = std::move(path);
    entry.texture = texture;
    entry.layerdataFormat = code;
    entry.pixelFormat = texture->pixelFormat();
    entry.width = texture->width();
    entry.height = texture->height();
    entry.bpp = gpu::bytesPerPixel(texture->pixelFormat());
    return entry;
}

void collectInto(const std::vector<LayerNode>& nodes,
                 std::vector<SaveSnapshot::LayerEntry>& entries) {
    for (const LayerNode& node : nodes) {
        if (node.isFolder()) {
            collectInto(node.folder()->children(), entries);
            continue;
        }
        const Layer& layer = *node.layer();
        const QString id = idText(layer.id());
        if (const gpu::TexturePtr& texture = layer.texture()) {
            entries.push_back(makeEntry(layerEntryName(id), texture,
                                        layerdataFormatForLayer(texture->pixelFormat())));
        }
        if (layer.mask() && layer.mask()->maskTexture()->texture()) {
            entries.push_back(makeEntry(maskEntryName(id), layer.mask()->maskTexture()->texture(),
                                        LayerdataFormat::r16Float));
        }
    }
}

// Keeps every entry's pixels: the snapshot holds them through KeptPixels alone, so that each
// is let go once the file has it.
void keepPixelsNow(SaveSnapshot& snapshot, const gpu::GpuContext& context) {
    for (SaveSnapshot::LayerEntry& entry : snapshot.layerEntries)
        entry.kept = KeptPixels::keep(std::move(entry.texture), context);
}

// The preview as the document stands: composited band by band where the caller composites, or
// scaled from the composited texture. Null without a composited texture or when a step fails:
// the file then has no preview.
gpu::TexturePtr previewOf(const Document& document, const CompositeRows& compositeRows,
                          const gpu::GpuContext& context) {
    const gpu::Texture* composite = document.compositedTexture().get();
    if (composite == nullptr)
        return nullptr;
    if (!compositeRows)
        return makePreviewTexture(composite, kPreviewMaxSide, context);
    const gpu::PixelFormat format = composite->pixelFormat();
    return makePreviewTexture(
        document.canvasWidth(), document.canvasHeight(), format, kPreviewMaxSide,
        previewBandRows(document.canvasWidth(), format),
        [&](gpu::Texture& band, std::int64_t top) { return compositeRows(document, band, top); },
        context);
}

}  // namespace

QString manifestTimeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

NodeManifest makeNodeManifest(const LayerNode& node) {
    NodeManifest record;
    if (node.isLayer()) {
        const Layer& layer = *node.layer();
        record.type = kLayerType;
        record.id = idText(layer.id());
        record.name = layer.name();
        record.opacity = layer.opacity();
        record.blendMode = rawValue(layer.blendMode());
        record.isVisible = layer.isVisible();
        record.isLocked = layer.isLocked();
        record.hasPixelData = layer.texture() != nullptr;
        if (const LayerMaskPtr& mask = layer.mask())
            record.mask = MaskManifest{idText(mask->id()), mask->isEnabled()};
        return record;
    }
    const LayerFolder& folder = *node.folder();
    record.type = kFolderType;
    record.id = idText(folder.id());
    record.name = folder.name();
    record.opacity = folder.opacity();
    record.blendMode = rawValue(folder.blendMode());
    record.isVisible = folder.isVisible();
    record.isLocked = folder.isLocked();
    record.hasPixelData = false;
    record.isExpanded = folder.isExpanded();
    record.children.emplace();
    for (const LayerNode& child : folder.children())
        record.children->push_back(makeNodeManifest(child));
    return record;
}

Manifest makeManifest(const Document& document, const QDateTime& time) {
    Manifest manifest;
    const QString timeText = manifestTimeText(time);
    manifest.metadata = {timeText, timeText};
    manifest.document.name = document.name();
    manifest.document.canvasWidth = document.canvasWidth();
    manifest.document.canvasHeight = document.canvasHeight();
    manifest.document.colorMode = rawValue(document.colorMode());
    if (document.selectedNodeID())
        manifest.document.selectedNodeID = idText(*document.selectedNodeID());
    manifest.document.foregroundColor = hexString(document.foregroundColor());
    manifest.document.backgroundColor = hexString(document.backgroundColor());
    for (const LayerNode& node : document.rootNodes())
        manifest.nodes.push_back(makeNodeManifest(node));
    return manifest;
}

std::vector<SaveSnapshot::LayerEntry> collectLayerEntries(const std::vector<LayerNode>& nodes) {
    std::vector<SaveSnapshot::LayerEntry> entries;
    collectInto(nodes, entries);
    return entries;
}

IOResult<SaveSnapshot> makeSaveSnapshot(Document& document, const gpu::GpuContext& context,
                                        PixelCopy pixelCopy, const CompositeRows& compositeRows) {
    // A file that every load would refuse (a deeper tree, a texture of another size or
    // format) must not replace a good one: better to say so now, while the document is open.
    if (!foldersWithin(document.rootNodes(), 0, kMaxFolderDepth) || !texturesLoadable(document))
        return DocumentIOError::saveFailed;
    SaveSnapshot snapshot;
    IOResult<QByteArray> manifest =
        encodeManifest(makeManifest(document, QDateTime::currentDateTimeUtc()));
    if (!manifest)
        return manifest.failure();
    snapshot.manifestData = std::move(manifest).value();
    snapshot.layerEntries = collectLayerEntries(document.rootNodes());
    snapshot.preview = previewOf(document, compositeRows, context);
    snapshot.colorMode = document.colorMode();
    if (pixelCopy == PixelCopy::now)
        keepPixelsNow(snapshot, context);
    return snapshot;
}

}  // namespace velvik::fileio
