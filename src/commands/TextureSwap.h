#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

// A change of a whole document's pixels that is prepared off to the side and then swapped in
// at once: the commands that give every layer and mask a new texture (colour mode, crop,
// canvas and image size) and their undo and redo make every new texture first and only then
// touch the document, so that a texture, copy or snapshot that fails part-way leaves the
// document exactly as it was, never with layers of two sizes or formats. Main thread only.
class TextureSwap {
public:
    // The canvas size and colour mode the document has after the swap.
    TextureSwap(std::int64_t width, std::int64_t height, ColorMode colorMode);

    // The layer gets texture (not null) in place of its own.
    void replaceTexture(LayerPtr layer, gpu::TexturePtr texture);
    // The layer gets mask (not null) in place of its own.
    void replaceMask(LayerPtr layer, LayerMaskPtr mask);
    // The document gets a new empty selection of the new size in place of its own. Made last,
    // once everything else is in place: when its texture cannot be created the document is
    // left without a selection, which is a valid state and no failure of the change.
    void replaceSelectionWithEmptyOne();
    // Makes ahead of apply what apply would otherwise make then: the display textures of the
    // new size and mode and, when the selection is replaced (asked before this), the empty
    // selection's mask, in that order, the mask not once the display textures fail. Touches no
    // document, so it may run on any thread beside other work (a command's layer transfers).
    // At most once; apply then takes what it made.
    void prepareCanvasTextures(const gpu::GpuContext& context);

    // Recreates the display textures (unless prepared) and, once they exist, sets the canvas
    // size and colour mode, assigns them and every prepared texture and mask, replaces the
    // selection when asked and marks every layer's thumbnails dirty. When the display textures
    // cannot be created, nothing changes, *failureMessage (when given) receives
    // Document::kDisplayTextureFailure and false is returned. Sets neither isDirty nor
    // needsCompositing: the command or the document's undo entry does that.
    bool apply(Document& document, const gpu::GpuContext& context,
               QString* failureMessage = nullptr);

private:
    struct TextureChange {
        LayerPtr layer;
        gpu::TexturePtr texture;
    };
    struct MaskChange {
        LayerPtr layer;
        LayerMaskPtr mask;
    };

    std::int64_t width_;
    std::int64_t height_;
    ColorMode colorMode_;
    std::vector<TextureChange> textures_;
    std::vector<MaskChange> masks_;
    bool replacesSelection_ = false;
    // Made by prepareCanvasTextures: the display textures (none when they failed) and the
    // empty selection's mask.
    bool canvasTexturesPrepared_ = false;
    std::optional<Document::DisplayTextures> displayTextures_;
    MaskTexturePtr selectionMask_;
};

}  // namespace velvik
