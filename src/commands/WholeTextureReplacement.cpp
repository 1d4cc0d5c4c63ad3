#include "commands/WholeTextureReplacement.h"

#include "commands/LayerTextures.h"
#include "engine/Document.h"

namespace velvik {
namespace {

// Snapshots source, makes its replacement with make(), fills it with transfer and snapshots
// that: the before and after pixels of one texture. False when any step fails.
template <class Make>
bool replaceOne(gpu::Texture& source, const Make& make, const TextureTransfer& transfer,
                const gpu::GpuContext& context, TextureSnapshotPtr& before,
                TextureSnapshotPtr& after, gpu::TexturePtr& replacement) {
    before = snapshotWholeTexture(source, context);
    if (!before)
        return false;
    replacement = make();
    if (!replacement || !transfer(source, *replacement))
        return false;
    after = snapshotWholeTexture(*replacement, context);
    return after != nullptr;
}

}  // namespace

std::optional<WholeTextureReplacement> prepareWholeTextureReplacement(
    const Document& document, std::int64_t width, std::int64_t height, ColorMode colorMode,
    const TextureTransfer& transferLayer, const TextureTransfer* transferMask,
    const gpu::GpuContext& context) {
    WholeTextureReplacement prepared{TextureSwap(width, height, colorMode), {}, {}, {}, {}};
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        if (const gpu::TexturePtr& texture = layer->texture()) {
            TextureSnapshotPtr before;
            TextureSnapshotPtr after;
            gpu::TexturePtr replacement;
            const auto make = [&] { return makeLayerTexture(width, height, colorMode, context); };
            if (!replaceOne(*texture, make, transferLayer, context, before, after, replacement))
                return std::nullopt;
            prepared.before.push_back({layer->id(), std::move(before)});
            prepared.after.push_back({layer->id(), std::move(after)});
            prepared.swap.replaceTexture(layer, std::move(replacement));
        }
        if (transferMask == nullptr || !layer->mask())
            continue;
        const LayerMaskPtr& mask = layer->mask();
        TextureSnapshotPtr before;
        TextureSnapshotPtr after;
        MaskTexturePtr maskTexture;
        gpu::TexturePtr replacement;
        const auto make = [&] {
            maskTexture = MaskTexture::create(width, height, context);
            return maskTexture ? maskTexture->texture() : nullptr;
        };
        if (!replaceOne(*mask->maskTexture()->texture(), make, *transferMask, context, before,
                        after, replacement)) {
            return std::nullopt;
        }
        auto newMask = std::make_shared<LayerMask>(std::move(maskTexture));
        newMask->setIsEnabled(mask->isEnabled());
        prepared.beforeMasks.push_back({layer->id(), std::move(before)});
        prepared.afterMasks.push_back({layer->id(), std::move(after)});
        prepared.swap.replaceMask(layer, std::move(newMask));
    }
    return prepared;
}

}  // namespace velvik
