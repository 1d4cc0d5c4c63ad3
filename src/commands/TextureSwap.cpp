/*
 * Collects replacement textures and masks for layers, then installs them in one pass together with
 * the new canvas size, colour mode and display textures. The replace methods only queue pointers;
 * the document is first touched in apply, after the one step that can refuse the swap.
 * prepareCanvasTextures may build the display textures and the empty selection mask beforehand,
 * and apply then moves them out. A successful apply uses up the queued changes.
 */
#include "commands/TextureSwap.h"

#include "engine/Selection.h"

namespace velvik {

TextureSwap::TextureSwap(std::int64_t width, std::int64_t height, ColorMode colorMode)
    : width_(width), height_(height), colorMode_(colorMode) {}

void TextureSwap::replaceTexture(LayerPtr layer, gpu::TexturePtr texture) {
    textures_.push_back({std::move(layer), std::move(texture)});
}

void TextureSwap::replaceMask(LayerPtr layer, LayerMaskPtr mask) {
    masks_.push_back({std::move(layer), std::move(mask)});
}

void TextureSwap::replaceSelectionWithEmptyOne() {
    replacesSelection_ = true;
}

void TextureSwap::prepareCanvasTextures(const gpu::GpuContext& context) {
    // Set even when creation fails below, so that apply reports the failure instead of trying
    // again.
    canvasTexturesPrepared_ = true;
    displayTextures_ = Document::makeDisplayTextures(width_, height_, colorMode_, context);
    // The request to replace the selection is read here, so it has to be made before this call for
    // a mask to be prepared.
    if (displayTextures_ && replacesSelection_)
        selectionMask_ = Selection::makeEmptyMask(width_, height_, context);
}

bool TextureSwap::apply(Document& document, const gpu::GpuContext& context,
                        QString* failureMessage) {
    // The display textures are the one part that takes the document's new size and mode, so
    // they are made first (if not already): when they fail, nothing has changed and nothing
    // that was prepared has been handed out yet.
    std::optional<Document::DisplayTextures> display =
        canvasTexturesPrepared_
            ? std::move(displayTextures_)
            : Document::makeDisplayTextures(width_, height_, colorMode_, context);
    if (!display) {
        if (failureMessage != nullptr)
            *failureMessage = Document::kDisplayTextureFailure;
        return false;
    }
    document.setCanvasWidth(width_);
    document.setCanvasHeight(height_);
    document.setColorMode(colorMode_);
    document.setDisplayTextures(std::move(*display));

    for (TextureChange& change : textures_)
        change.layer->setTexture(std::move(change.texture));
    for (MaskChange& change : masks_)
        change.layer->setMask(std::move(change.mask));
    textures_.clear();
    masks_.clear();
    if (replacesSelection_) {
        document.setSelection(canvasTexturesPrepared_
                                  ? Selection::createOverEmptyMask(std::move(selectionMask_))
                                  : Selection::create(width_, height_, context));
    }

    // Covers the whole tree, so layers without a queued change are marked too.
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes()))
        document.thumbnailManager().markLayerDirty(layer->id(), document);
    return true;
}

}  // namespace velvik
