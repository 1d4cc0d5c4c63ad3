#include "fileio/LayerTreeBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "gpu/ColorModes.h"
#include "gpu/Device.h"
#include "gpu/PixelFormat.h"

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

// A layer data entry that matches the texture it is to fill.
struct CheckedEntry {
    ZipArchiveReader::Entry entry;
    LayerdataHeader header;
};

// The entry named name, checked to be a layer data entry of exactly a canvas-sized texture of
// format stored under code, before anything is allocated for it: its header, its size, and
// stored bytes that can hold that size. None when there is no such entry; loadFailed when it
// does not match.
IOResult<std::optional<CheckedEntry>> checkedEntry(const QString& name, gpu::PixelFormat format,
                                                   LayerdataFormat code,
                                                   const LayerTreeBuild& build) {
    const std::optional<ZipArchiveReader::Entry> entry = build.archive.find(name);
    if (!entry)
        return std::optional<CheckedEntry>();
    // A tiny entry that claims gigabytes is damage, found here rather than after its texture.
    if (!ZipArchiveReader::storedBytes(*entry))
        return LoadFailureReason::damagedArchive;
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
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(build.canvasWidth) *
                                     static_cast<std::uint64_t>(build.canvasHeight) *
                                     gpu::bytesPerPixel(format);
    if (header->width != static_cast<std::uint64_t>(build.canvasWidth) ||
        header->height != static_cast<std::uint64_t>(build.canvasHeight) ||
        header->pixelFormat != static_cast<std::uint16_t>(code) ||
        entry->size != LayerdataHeader::kSize + pixelBytes) {
        return LoadFailureReason::damagedArchive;
    }
    return std::optional<CheckedEntry>(CheckedEntry{*entry, *header});
}

gpu::PixelFormat maskPixelFormat() {
    return pixelFormatForLayerdata(static_cast<std::uint16_t>(LayerdataFormat::r16Float));
}

IOResult<std::shared_ptr<Layer>> buildLayer(const NodeManifest& record, const QUuid& storedID,
                                            LayerTreeBuild& build) {
    auto layer = std::make_shared<Layer>(
        uniqueID(storedID, build), record.name, nullptr, loadedOpacity(record.opacity),
        loadedBlendMode(record.blendMode), record.isVisible, record.isLocked);
    if (record.hasPixelData.value_or(true)) {
        // A texture with an entry gets every texel from it, or the load fails and the texture
        // goes with the document: only one without an entry shows its first contents.
        const gpu::PixelFormat format = layerPixelFormat(build.colorMode);
        IOResult<std::optional<CheckedEntry>> checked =
            checkedEntry(layerEntryName(record.id), format, layerdataFormatForLayer(format), build);
        if (!checked)
            return checked.failure();
        gpu::TexturePtr texture =
            *checked ? makeLayerTextureForOverwrite(build.canvasWidth, build.canvasHeight,
                                                    build.colorMode, build.context)
                     : makeLayerTexture(build.canvasWidth, build.canvasHeight, build.colorMode,
                                        build.context);
        if (!texture)
            return LoadFailureReason::tooLarge;
        layer->setTexture(texture);
        if (*checked)
            build.requests.push_back({texture, (*checked)->header, (*checked)->entry});
    }
    const std::optional<QUuid> maskID =
        record.mask ? parseIDText(record.mask->id) : std::optional<QUuid>();
    if (maskID && build.archive.find(maskEntryName(record.id))) {
        // A mask that cannot be had fails the load: opening the document without it would
        // lose it for good at the next save. Its entry is there, so it is written whole.
        IOResult<std::optional<CheckedEntry>> checked = checkedEntry(
            maskEntryName(record.id), maskPixelFormat(), LayerdataFormat::r16Float, build);
        if (!checked)
            return checked.failure();
        MaskTexturePtr maskTexture =
            MaskTexture::createForOverwrite(build.canvasWidth, build.canvasHeight, build.context);
        if (!maskTexture)
            return LoadFailureReason::tooLarge;
        build.requests.push_back({maskTexture->texture(), (*checked)->header, (*checked)->entry});
        auto mask = std::make_shared<LayerMask>(maskTexture, *maskID);
        mask->setIsEnabled(record.mask->isEnabled);
        layer->setMask(mask);
    }
    return layer;
}

}  // namespace

IOStatus checkEntries(const std::vector<NodeManifest>& records, const LayerTreeBuild& build) {
    for (const NodeManifest& record : records) {
        if (!parseIDText(record.id))
            continue;
        if (record.type == QLatin1String(kLayerType)) {
            if (record.hasPixelData.value_or(true)) {
                const gpu::PixelFormat format = layerPixelFormat(build.colorMode);
                if (const auto checked = checkedEntry(layerEntryName(record.id), format,
                                                      layerdataFormatForLayer(format), build);
                    !checked) {
                    return checked.failure();
                }
            }
            if (record.mask && parseIDText(record.mask->id)) {
                if (const auto checked = checkedEntry(maskEntryName(record.id), maskPixelFormat(),
                                                      LayerdataFormat::r16Float, build);
                    !checked) {
                    return checked.failure();
                }
            }
        } else if (record.type == QLatin1String(kFolderType) && record.children) {
            if (const IOStatus checked = checkEntries(*record.children, build); !checked)
                return checked;
        }
    }
    return Done{};
}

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
