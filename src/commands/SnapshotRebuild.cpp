/*
 * Turns stored layer and mask snapshots into a swap ready to apply, and captures the present
 * textures and masks as the opposite side. Both functions walk the entry lists, look each id up in
 * the current tree and skip entries that no longer match, but give up entirely on the first
 * texture or snapshot that fails. Neither changes the document, so a caller can drop the result;
 * applying the swap is a separate step.
 */
#include "commands/SnapshotRebuild.h"

#include "commands/LayerTextures.h"
#include "engine/Document.h"

namespace velvik {
namespace {

// Null for an unknown id as well as for a folder; callers treat both as an entry to skip.
LayerPtr layerWithID(const Document& document, const QUuid& id) {
    const std::optional<LayerNode> node = Document::findNode(id, document.rootNodes());
    return node ? node->layer() : nullptr;
}

// Restores a snapshot that covers the whole target, so that no pixel keeps what the new
// texture held before.
bool restoreWhole(const TextureSnapshot& snapshot, gpu::Texture& target,
                  const gpu::GpuContext& context) {
    // The size test short-circuits: an 800 x 600 snapshot against a 1024 x 768 target returns
    // false before any copy starts.
    return snapshot.width() == target.width() && snapshot.height() == target.height() &&
           snapshot.restore(target, context);
}

}  // namespace

std::optional<TextureSwap> rebuildFromSnapshots(const Document& document,
                                                const LayerSnapshotList& layers,
                                                const LayerSnapshotList& masks, std::int64_t width,
                                                std::int64_t height, ColorMode colorMode,
                                                const gpu::GpuContext& context) {
    TextureSwap swap(width, height, colorMode);
    for (const LayerSnapshot& entry : layers) {
        const LayerPtr layer = layerWithID(document, entry.layerID);
        if (!layer)
            continue;
        gpu::TexturePtr texture = makeLayerTextureForOverwrite(width, height, colorMode, context);
        // Returning here discards the swap with the textures built for earlier entries, none of
        // which has been attached to a layer yet.
        if (!texture || !restoreWhole(*entry.snapshot, *texture, context))
            return std::nullopt;
        swap.replaceTexture(layer, std::move(texture));
    }
    for (const LayerSnapshot& entry : masks) {
        const LayerPtr layer = layerWithID(document, entry.layerID);
        if (!layer || !layer->mask())
            continue;
        MaskTexturePtr maskTexture = MaskTexture::createForOverwrite(width, height, context);
        if (!maskTexture || !restoreWhole(*entry.snapshot, *maskTexture->texture(), context))
            return std::nullopt;
        auto mask = std::make_shared<LayerMask>(std::move(maskTexture));
        mask->setIsEnabled(layer->mask()->isEnabled());
        swap.replaceMask(layer, std::move(mask));
    }
    return swap;
}

std::optional<CurrentSide> snapshotCurrentSide(const Document& document,
                                               const LayerSnapshotList& layers,
                                               const LayerSnapshotList& masks,
                                               const gpu::GpuContext& context) {
    CurrentSide side;
    for (const LayerSnapshot& entry : layers) {
        const LayerPtr layer = layerWithID(document, entry.layerID);
        if (!layer || !layer->texture())
            continue;
        // Adopting avoids a copy, but the snapshot then shares the texture the layer still uses,
        // so its pixels must not change before the swap replaces it.
        TextureSnapshotPtr snapshot = TextureSnapshot::adopt(layer->texture());
        if (!snapshot)
            return std::nullopt;
        side.layers.push_back({entry.layerID, std::move(snapshot)});
    }
    for (const LayerSnapshot& entry : masks) {
        const LayerPtr layer = layerWithID(document, entry.layerID);
        if (!layer || !layer->mask())
            continue;
        TextureSnapshotPtr snapshot =
            snapshotWholeTexture(*layer->mask()->maskTexture()->texture(), context);
        if (!snapshot)
            return std::nullopt;
        side.masks.push_back({entry.layerID, std::move(snapshot)});
    }
    return side;
}

}  // namespace velvik
