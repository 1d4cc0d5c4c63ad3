#include "fileio/LayerTreeBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

BlendMode loadedBlendMode(std::int64_t raw) {
    return blendModeFromRaw(raw).value_or(BlendMode::normal);
}

QUuid uniqueID(const QUuid& stored, LayerTreeBuild& build) {
    QUuid id = stored;
    while (build.usedIDs.contains(id))
        id = QUuid::createUuid();
    build.usedIDs.insert(id);
    return id;
}

// The request that fills texture from the entry named name, after checking that the entry
// is a layer data entry of exactly the texture's size and format. None when there is no
// such entry; loadFailed when it does not match.
IOResult<std::optional<TextureLoadRequest>> requestFor(const QString& name,
                                                       const gpu::TexturePtr& texture,
                                                       LayerdataFormat code,
                                                       const LayerTreeBuild& build) {
    const std::optional<ZipArchiveReader::Entry> entry = build.archive.find(name);
    if (!entry)
        return std::optional<TextureLoadRequest>();
    std::array<std::byte, LayerdataHeader::kSize> bytes{};
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::uint64_t>(entry->size, bytes.size()));
    std::optional<ZipArchiveReader::EntryStream> stream = build.archive.open(*entry);
    if (!stream || !stream->read(std::span(bytes).first(available)))
        return LoadFailureReason::damagedArchive;
    const IOResult<LayerdataHeader> header =
        parseLayerdataHeader(std::span<const std::byte>(bytes).first(available));
    if (!header)
        return header.failure();
    // Sizes in 64 bits: width x height x 8 of the largest canvas does not fit in 32.
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(texture->width()) *
                                     static_cast<std::uint64_t>(texture->height()) *
                                     texture->bytesPerPixel();
    if (header->width != static_cast<std::uint64_t>(texture->width()) ||
        header->height != static_cast<std::uint64_t>(texture->height()) ||
        header->pixelFormat != static_cast<std::uint16_t>(code) ||
        entry->size != LayerdataHeader::kSize + pixelBytes) {
        return LoadFailureReason::damagedArchive;
    }
    return std::optional<TextureLoadRequest>(TextureLoadRequest{texture, *header, *entry});
}

IOResult<std::shared_ptr<Layer>> buildLayer(const NodeManifest& record, const QUuid& storedID,
                                            LayerTreeBuild& build) {
    auto layer = std::make_shared<Layer>(
        uniqueID(storedID, build), record.name, nullptr, loadedOpacity(record.opacity),
        loadedBlendMode(record.blendMode), record.isVisible, record.isLocked);
    if (record.hasPixelData.value_or(true)) {
        // A texture with an entry gets every texel from it, or the load fails and the texture
        // goes with the document: only one without an entry shows its first contents.
        const QString entryName = layerEntryName(record.id);
        gpu::TexturePtr texture =
            build.archive.find(entryName)
                ? makeLayerTextureForOverwrite(build.canvasWidth, build.canvasHeight,
                                               build.colorMode, build.context)
                : makeLayerTexture(build.canvasWidth, build.canvasHeight, build.colorMode,
                                   build.context);
        if (!texture)
            return LoadFailureReason::tooLarge;
        layer->setTexture(texture);
        IOResult<std::optional<TextureLoadRequest>> request =
            requestFor(entryName, texture, layerdataFormatForLayer(texture->pixelFormat()), build);
        if (!request)
            return request.failure();
        if (*request)
            build.requests.push_back(std::move(**request));
    }
    const std::optional<QUuid> maskID =
        record.mask ? parseIDText(record.mask->id) : std::optional<QUuid>();
    if (maskID && build.archive.find(maskEntryName(record.id))) {
        // A mask that cannot be had fails the load: opening the document without it would
        // lose it for good at the next save. Its entry is there, so it is written whole.
        MaskTexturePtr maskTexture =
            MaskTexture::createForOverwrite(build.canvasWidth, build.canvasHeight, build.context);
        if (!maskTexture)
            return LoadFailureReason::tooLarge;
        IOResult<std::optional<TextureLoadRequest>> request = requestFor(
            maskEntryName(record.id), maskTexture->texture(), LayerdataFormat::r16Float, build);
        if (!request)
            return request.failure();
        build.requests.push_back(std::move(**request));
        auto mask = std::make_shared<LayerMask>(maskTexture, *maskID);
        mask->setIsEnabled(record.mask->isEnabled);
        layer->setMask(mask);
    }
    return layer;
}

}  // namespace

float loadedOpacity(float stored) {
    if (!std::isfinite(stored))
        return 1.0f;
    return std::clamp(stored, 0.0f, 1.0f);
}

IOResult<std::vector<LayerNode>> buildNodes(const std::vector<NodeManifest>& records,
                                            LayerTreeBuild& build) {
    std::vector<LayerNode> nodes;
    for (const NodeManifest& record : records) {
        const std::optional<QUuid> id = parseIDText(record.id);
        if (!id)
            continue;
        if (record.type == QLatin1String(kLayerType)) {
            IOResult<std::shared_ptr<Layer>> layer = buildLayer(record, *id, build);
            if (!layer)
                return layer.failure();
            nodes.emplace_back(std::move(layer).value());
        } else if (record.type == QLatin1String(kFolderType)) {
            // The id is claimed before the children's, so a folder keeps its own id when a
            // child repeats it.
            const QUuid folderID = uniqueID(*id, build);
            static const std::vector<NodeManifest> kNoChildren;
            IOResult<std::vector<LayerNode>> children =
                buildNodes(record.children ? *record.children : kNoChildren, build);
            if (!children)
                return children.failure();
            auto folder = std::make_shared<LayerFolder>(
                folderID, record.name, std::move(children).value(), loadedOpacity(record.opacity),
                loadedBlendMode(record.blendMode), record.isVisible, record.isLocked);
            folder->setIsExpanded(record.isExpanded.value_or(true));
            nodes.emplace_back(std::move(folder));
        }
    }
    return nodes;
}

}  // namespace velvik::fileio
