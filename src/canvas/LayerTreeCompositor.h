#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gpu/ColorModes.h"
#include "gpu/CommandQueue.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;
class Layer;
class LayerFolder;

// Flattens a document's layer tree into its composited texture with the compositeLayer
// kernel. Owned by the canvas renderer; main thread only.
//
// The tree is walked from index 0 (the bottom) up. Hidden nodes and everything under them are
// skipped. A layer blends its texture over what lies beneath in its own mode at its opacity,
// weighted by its mask when it has one that is enabled. A folder at full opacity in normal
// mode passes its children straight through (each blends with everything beneath it); any
// other folder is a group: its children are composited over transparency into a temporary
// texture, which is then blended into what lies beneath in the folder's mode at its opacity.
//
// A composite is one unit: the clear of the target and every pass travel in one command
// buffer, committed and waited for before composite() returns, so no reader on the main
// thread sees the target half-done. When the work cannot all be encoded (a temporary texture
// the device refuses, no command buffer or encoder) nothing is committed and the target keeps
// its previous picture.
class LayerTreeCompositor {
public:
    enum class Outcome {
        composited,  // the target holds the flattened tree
        noTarget,    // the document has no composited texture; nothing done
        failed,      // nothing could be committed, or the device reported an error
    };

    // What a layer blends from: its pixels and its mask (null without an enabled mask, of the
    // pixels' size), read from (x, y) on for the destination's top-left pixel. The pixels must
    // cover the destination from there.
    struct LayerPixels {
        gpu::Texture* texture = nullptr;
        gpu::Texture* mask = nullptr;
        std::int64_t x = 0;
        std::int64_t y = 0;
    };
    // The pixels a visible layer blends from into a destination of the given size; none
    // leaves the layer out.
    using LayerPixelSource = std::function<std::optional<LayerPixels>(const Layer& layer)>;

    // context must outlive the compositor.
    explicit LayerTreeCompositor(const gpu::GpuContext& context);

    // The whole tree at full resolution into the document's composited texture.
    Outcome composite(const Document& document);
    // Rows [top, top + band's height) of that full-resolution composite into band (the
    // canvas's width, the document's display format), with the pixels the composite has.
    Outcome compositeRows(const Document& document, gpu::Texture& band, std::int64_t top);
    // The tree into target (of the document's display format), each layer from what source
    // gives for it: the canvas's view of part of the document at a reduced resolution.
    Outcome compositeInto(const Document& document, gpu::Texture& target,
                          const LayerPixelSource& source);

    // Group temporaries kept across composites: one slot per group of a composite, in the
    // order the groups are met, so nested groups never share a texture. A slot is replaced when
    // its size or format no longer fits; the pool never shrinks.
    const std::vector<gpu::TexturePtr>& texturePool() const { return texturePool_; }

private:
    struct Pass;

    // The full-resolution layers from row top on: a layer or mask of another size than
    // width x height is left out, not cropped.
    static LayerPixelSource fullResolutionRows(std::int64_t width, std::int64_t height,
                                               std::int64_t top);

    // The next pool slot, fitted to the size and the colour mode's display format; null when
    // a new texture is needed and the device refuses it.
    gpu::Texture* pooledTexture(std::int64_t width, std::int64_t height, ColorMode mode);
    // The 1 x 1 mask of 1.0 bound where a layer has no enabled mask (made on first use; null
    // while the device refuses it, which the kernel accepts as it never reads it then).
    gpu::Texture* dummyMaskTexture();

    const gpu::GpuContext& context_;
    std::vector<gpu::TexturePtr> texturePool_;
    std::size_t texturePoolIndex_ = 0;
    gpu::TexturePtr dummyMaskTexture_;
};

}  // namespace velvik
