#include "commands/WholeTextureReplacement.h"

#include "commands/LayerTextures.h"
#include "engine/Document.h"

namespace velvik {

std::optional<WholeTextureReplacement> prepareWholeTextureReplacement(
    const Document& document, std::int64_t width, std::int64_t height, ColorMode colorMode,
    const TextureTransfer& transferLayer, TransferCoverage layerCoverage,
    const TextureTransfer* transferMask, const gpu::GpuContext& context) {
    WholeTextureReplacement prepared{TextureSwap(width, height, colorMode), {}, {}};
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        if (const gpu::TexturePtr& texture = layer->texture()) {
            TextureSnapshotPtr before = TextureSnapshot::adopt(texture);
            gpu::TexturePtr replacement =
                layerCoverage == TransferCoverage::whole
                    ? makeLayerTextureForOverwrite(width, height, colorMode, context)
                    : makeLayerTexture(width, height, colorMode, context);
            if (!before || !replacement || !transferLayer(*texture, *replacement))
                return std::nullopt;
            prepared.before.push_back({layer->id(), std::move(before)});
            prepared.swap.replaceTexture(layer, std::move(replacement));
        }
        if (transferMask == nullptr || !layer->mask())
            continue;
        const LayerMaskPtr& mask = layer->mask();
        gpu::Texture& source = *mask->maskTexture()->texture();
        TextureSnapshotPtr before = snapshotWholeTexture(source, context);
        MaskTexturePtr maskTexture =
            before ? MaskTexture::createForOverwrite(width, height, context) : nullptr;
        if (!maskTexture || !(*transferMask)(source, *maskTexture->texture()))
            return std::nullopt;
        auto newMask = std::make_shared<LayerMask>(std::move(maskTexture));
        newMask->setIsEnabled(mask->isEnabled());
        prepared.beforeMasks.push_back({layer->id(), std::move(before)});
        prepared.swap.replaceMask(layer, std::move(newMask));
    }
    return prepared;
}

}  // namespace velvik
