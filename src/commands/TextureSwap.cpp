#include "commands/TextureSwap.h"

#include "engine/Document.h"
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

bool TextureSwap::apply(Document& document, const gpu::GpuContext& context,
                        QString* failureMessage) {
    // The display textures are the one part that is made inside the document (they take its
    // size and mode), so they come first: when they fail, only three plain values have to go
    // back, and nothing that was prepared has been handed out yet.
    const std::int64_t oldWidth = document.canvasWidth();
    const std::int64_t oldHeight = document.canvasHeight();
    const ColorMode oldColorMode = document.colorMode();
    document.setCanvasWidth(width_);
    document.setCanvasHeight(height_);
    document.setColorMode(colorMode_);
    if (!document.createDisplayTextures(context, failureMessage)) {
        document.setCanvasWidth(oldWidth);
        document.setCanvasHeight(oldHeight);
        document.setColorMode(oldColorMode);
        return false;
    }

    for (TextureChange& change : textures_)
        change.layer->setTexture(std::move(change.texture));
    for (MaskChange& change : masks_)
        change.layer->setMask(std::move(change.mask));
    textures_.clear();
    masks_.clear();
    if (replacesSelection_)
        document.setSelection(Selection::create(width_, height_, context));

    for (const LayerPtr& layer : Document::allLayers(document.rootNodes()))
        document.thumbnailManager().markLayerDirty(layer->id(), document);
    return true;
}

}  // namespace velvik
