#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/LayerPreview.h"
#include "canvas/LayerTreeCompositor.h"
#include "canvas/TexturePyramids.h"
#include "gpu/CanvasRecords.h"
#include "gpu/Geometry.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;

// Composites the part of a document a view shows, at the resolution it shows it: the visible
// region of the layer tree at the pyramid level of the zoom (level L halves the canvas L
// times; L is the largest whose pixels are not finer than the drawable's, 0 from 100% on)
// into a texture of that region's size. Its work follows the view, not the document, so the
// canvas draws every frame from it; the full-resolution composite is made only for the
// readers that need the whole flattened image.
//
// Owned by the canvas renderer; main thread only.
class ViewCompositor {
public:
    // Where the texture lies: region in level pixels, each 2^level document pixels wide.
    struct View {
        int level = 0;
        gpu::Region region;
        friend bool operator==(const View& a, const View& b) {
            return a.level == b.level && a.region.origin.x == b.region.origin.x &&
                   a.region.origin.y == b.region.origin.y &&
                   a.region.size.width == b.region.size.width &&
                   a.region.size.height == b.region.size.height;
        }
    };

    // Textures of backgroundLevelsFrom bytes or more have their levels made in the background
    // (see TexturePyramids).
    explicit ViewCompositor(const gpu::GpuContext& context,
                            std::size_t backgroundLevelsFrom = TexturePyramids::kBackgroundBytes);

    // The level a view shows: the largest L whose level pixels (2^L document pixels) are
    // still no larger than a drawable pixel; 0 when the zoom shows each document pixel on one
    // drawable pixel or more.
    static int levelFor(const gpu::CanvasViewUniforms& uniforms);
    // The visible region at that level (a texel of margin around it, within the level);
    // none when the view shows nothing of the canvas.
    static std::optional<View> viewOf(const gpu::CanvasViewUniforms& uniforms);
    // The visible region at level `level`.
    static std::optional<View> viewOf(const gpu::CanvasViewUniforms& uniforms, int level);

    // Composites the view of document (with preview's layer drawn through its transform, and
    // through its levels when it has them) when its inputs changed since the last call. True when
    // texture() holds it.
    bool composite(const Document& document, const gpu::CanvasViewUniforms& uniforms,
                   const std::optional<LayerPreview>& preview, std::uint64_t previewRevision);
    // Brings the pyramid levels the view of uniforms needs up to date with the layers'
    // changes, so that a gesture's first composite finds them ready; forgets the pyramids of
    // textures the document no longer holds.
    void refreshPyramids(const Document& document, const gpu::CanvasViewUniforms& uniforms);

    // A value that changes whenever a layer's pixels or mask change or are replaced (from the
    // textures' recorded changes), or a layer comes or goes.
    static std::uint64_t contentStamp(const Document& document);

    const gpu::TexturePtr& texture() const { return target_; }
    const View& view() const { return view_; }
    // Raised by every composite.
    std::uint64_t generation() const { return generation_; }
    // Whether texture() shows every layer from its own levels: false while it shows a coarser
    // stand-in, or a gesture's preview, until levels made in the background land.
    bool showsFinalLevels() const { return showsFinalLevels_; }
    TexturePyramids& pyramids() { return pyramids_; }

private:
    struct Inputs {
        const Document* document = nullptr;
        View view;
        std::uint64_t previewRevision = 0;
        std::int64_t treeHash = 0;
        std::uint64_t contentStamp = 0;
        std::uint64_t selectionStamp = 0;
        std::uint64_t landedLevels = 0;
        bool operator==(const Inputs&) const = default;
    };
    // The texture a gesture committed, as it was when its preview ended.
    struct Committed {
        std::weak_ptr<gpu::Texture> texture;
        std::uint64_t revision = 0;
    };
    // What the last composite drew through a preview: the texture it drew from, and the
    // content of everything else.
    struct Previewed {
        LayerPreview preview;
        std::weak_ptr<gpu::Texture> texture;
        std::uint64_t revision = 0;
        std::uint64_t otherContent = 0;
        std::optional<Committed> committed;
    };

    // Whether the composite of the preview that just ended still stands for the change it
    // committed: nothing else changed, and the committed texture's levels are being made in
    // the background. The frame then keeps showing the preview until they land.
    bool keepsPreviewUntilLevelsLand(const Document& document, const Inputs& inputs);
    // Whether the levels of a texture the composite reads are being made in the background:
    // the view is then composited one level coarser (each level pixel at most two screen
    // pixels), from the texture's stand-in, until they land.
    bool levelsPending(const Document& document, int level);
    // contentStamp without the previewed texture.
    static std::uint64_t contentStampBesides(const Document& document, const LayerPreview& preview);

    gpu::Texture* regionTexture(gpu::TexturePtr& slot, gpu::PixelFormat format,
                                const gpu::Size& size);
    // The layer textures and enabled masks of document: what its composite reads.
    static std::vector<gpu::TexturePtr> compositedTextures(const Document& document);
    // Drops the pyramids of every texture the document's view does not read.
    void forgetOtherPyramids(const Document& document);

    const gpu::GpuContext& context_;
    TexturePyramids pyramids_;
    LayerTreeCompositor compositor_;
    gpu::TexturePtr target_;
    gpu::TexturePtr previewTexture_;
    gpu::TexturePtr previewMask_;
    gpu::TexturePtr previewSelection_;
    View view_;
    std::optional<Inputs> lastInputs_;
    std::optional<Previewed> lastPreviewed_;
    std::uint64_t generation_ = 0;
    bool showsFinalLevels_ = true;
};

}  // namespace velvik
