#include "commands/WholeTextureReplacement.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <atomic>
#include <vector>

#include "commands/LayerTextures.h"
#include "engine/Document.h"

namespace velvik {
namespace {

// One new texture to fill from the one it replaces.
struct PendingTransfer {
    gpu::Texture* source;
    gpu::Texture* destination;
    const TextureTransfer* transfer;
};

// Runs the transfers side by side, so that the layers make one parallel job: each transfer's
// own bands spread over the threads, and no layer waits for the last band of the one before.
bool runTransfers(const std::vector<PendingTransfer>& transfers) {
    std::atomic<bool> failed = false;
    tbb::parallel_for(std::size_t{0}, transfers.size(), [&](std::size_t i) {
        const PendingTransfer& pending = transfers[i];
        if (!(*pending.transfer)(*pending.source, *pending.destination))
            failed = true;
    });
    return !failed;
}

}  // namespace

std::optional<WholeTextureReplacement> prepareWholeTextureReplacement(
    const Document& document, std::int64_t width, std::int64_t height, ColorMode colorMode,
    const TextureTransfer& transferLayer, TransferCoverage layerCoverage,
    const TextureTransfer* transferMask, SelectionAfterReplacement selection,
    const gpu::GpuContext& context) {
    WholeTextureReplacement prepared{TextureSwap(width, height, colorMode), {}, {}};
    if (selection == SelectionAfterReplacement::emptied)
        prepared.swap.replaceSelectionWithEmptyOne();
    // Every texture and snapshot is made first, in the walk's order; the transfers then fill
    // the new textures together.
    std::vector<PendingTransfer> transfers;
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        if (const gpu::TexturePtr& texture = layer->texture()) {
            TextureSnapshotPtr before = TextureSnapshot::adopt(texture);
            gpu::TexturePtr replacement =
                layerCoverage == TransferCoverage::whole
                    ? makeLayerTextureForOverwrite(width, height, colorMode, context)
                    : makeLayerTexture(width, height, colorMode, context);
            if (!before || !replacement)
                return std::nullopt;
            transfers.push_back({texture.get(), replacement.get(), &transferLayer});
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
        if (!maskTexture)
            return std::nullopt;
        transfers.push_back({&source, maskTexture->texture().get(), transferMask});
        auto newMask = std::make_shared<LayerMask>(std::move(maskTexture));
        newMask->setIsEnabled(mask->isEnabled());
        prepared.beforeMasks.push_back({layer->id(), std::move(before)});
        prepared.swap.replaceMask(layer, std::move(newMask));
    }
    // The canvas textures (a checkerboard to draw, a mask to clear) would otherwise be made
    // after the transfers, with the cores waiting on their allocation and dispatch.
    bool transferred = false;
    tbb::parallel_invoke([&] { transferred = runTransfers(transfers); },
                         [&] { prepared.swap.prepareCanvasTextures(context); });
    if (!transferred)
        return std::nullopt;
    return prepared;
}

}  // namespace velvik
