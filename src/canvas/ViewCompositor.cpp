/*
 * Draws the visible part of a layer tree, reduced to suit the zoom, into a texture of just that
 * region's size, and skips the work while nothing it reads has changed. composite derives a level
 * and region from the view uniforms, gathers what the picture depends on into an Inputs value and
 * compares it with that of the last successful run. On a difference it drops stale pyramids,
 * settles the level and gives the layer tree compositor a callback that fetches each layer's
 * reduced pixels and mask. A previewed layer passes through scratch textures first, so the
 * document's own textures stay untouched.
 */
#include "canvas/ViewCompositor.h"

#include <algorithm>
#include <cmath>

#include "canvas/CompositingHash.h"
#include "canvas/LevelReduction.h"
#include "canvas/tools/LayerTransformSupport.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

// Deep enough for any canvas: 2^16 halves the largest one to a pixel.
constexpr int kMaxLevel = 16;

// The mask a layer composites with: its mask's texture while the mask is enabled.
gpu::TexturePtr enabledMask(const Layer& layer) {
    const LayerMaskPtr& mask = layer.mask();
    // A disabled mask gives null just as a missing one does, so callers need a single test.
    return mask && mask->isEnabled() ? mask->maskTexture()->texture() : nullptr;
}

// The document's selection mask while something is selected.
gpu::TexturePtr selectionMask(const Document& document) {
    const SelectionPtr& selection = document.selection();
    return selection && selection->hasSelection() ? selection->maskTexture()->texture() : nullptr;
}

// Mixes the textures of document's layers into one value; skip says which to leave out.
template <class Skip>
std::uint64_t mixedContent(const Document& document, const Skip& skip) {
    std::uint64_t stamp = 0;
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        const auto mix = [&](const gpu::TexturePtr& texture, bool isMask) {
            if (!texture || skip(*layer, isMask))
                return;
            // The address catches a texture that was replaced, the revision one that was changed
            // in place. Multiplying before each addition makes the order of the textures count as
            // well; unsigned overflow simply wraps.
            stamp = stamp * 1000003u + reinterpret_cast<std::uintptr_t>(texture.get());
            stamp = stamp * 1000003u + texture->revision();
        };
        mix(layer->texture(), false);
        // Disabled masks are mixed in too, so editing one changes the stamp although the composite
        // does not read it.
        if (layer->mask())
            mix(layer->mask()->maskTexture()->texture(), true);
    }
    return stamp;
}

}  // namespace

std::uint64_t ViewCompositor::contentStamp(const Document& document) {
    return mixedContent(document, [](const Layer&, bool) { return false; });
}

std::uint64_t ViewCompositor::contentStampBesides(const Document& document,
                                                  const LayerPreview& preview) {
    // Leaves out one texture, either the previewed layer's pixels or its mask. The other texture
    // of the same layer still counts, so a change to it is noticed.
    return mixedContent(document, [&](const Layer& layer, bool isMask) {
        return layer.id() == preview.layerID && isMask == preview.mask;
    });
}

ViewCompositor::ViewCompositor(const gpu::GpuContext& context, std::size_t backgroundLevelsFrom)
    : context_(context), pyramids_(context, backgroundLevelsFrom), compositor_(context) {}

int ViewCompositor::levelFor(const gpu::CanvasViewUniforms& u) {
    const double density = u.zoom * u.scaleFactor;  // drawable pixels per document pixel
    // The negated comparison also catches NaN, which would otherwise reach the logarithm and the
    // cast to int.
    if (!(density > 0) || !std::isfinite(density) || density >= 1)
        return 0;
    // A density of 0.3 gives log2(3.33) = 1.74 and so level 1, whose pixels cover 0.6 of a
    // drawable pixel. The small addend keeps exact powers of two from dropping a level through
    // rounding: 0.25 must give 2, even if the logarithm comes out a hair below it.
    const int level = static_cast<int>(std::floor(std::log2(1.0 / density) + 1e-9));
    return std::clamp(level, 0, kMaxLevel);
}

std::optional<ViewCompositor::View> ViewCompositor::viewOf(const gpu::CanvasViewUniforms& u) {
    return viewOf(u, levelFor(u));
}

std::optional<ViewCompositor::View> ViewCompositor::viewOf(const gpu::CanvasViewUniforms& u,
                                                           int level) {
    // Written as negations so that NaN is refused along with zero and negative values; zoom and
    // scaleFactor are divisors below.
    if (!(u.zoom > 0) || !(u.scaleFactor > 0) || !(u.canvasWidth > 0) || !(u.canvasHeight > 0))
        return std::nullopt;
    const double unit = std::ldexp(1.0, level);
    const auto axis = [&](double viewport, double canvas, double offset, std::int64_t levelLength,
                          std::int64_t& first, std::int64_t& end) {
        const double viewLength = viewport / u.scaleFactor;
        const double origin = gpu::canvasOriginAlong(viewLength, canvas, u.zoom);
        // The view's two edges are mapped back to document pixels and held within the canvas.
        const double from = std::clamp((0 - origin) / u.zoom + offset, 0.0, canvas);
        const double to = std::clamp((viewLength - origin) / u.zoom + offset, 0.0, canvas);
        // With level 2 (unit 4) and a visible span of 10 to 50, first is floor(2.5) - 1 = 1 and
        // end is ceil(12.5) + 1 = 14, each cut to the level's length.
        first = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(from / unit)) - 1, 0,
                                         levelLength);
        // Using first as the lower bound keeps end from falling below it, so the lengths computed
        // from the two are not negative.
        end = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(to / unit)) + 1, first,
                                       levelLength);
    };
    const gpu::Size size = reducedLevelSize(static_cast<std::int64_t>(u.canvasWidth),
                                            static_cast<std::int64_t>(u.canvasHeight), level);
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    axis(u.viewportWidth, u.canvasWidth, u.viewportOffsetX, size.width, x0, x1);
    axis(u.viewportHeight, u.canvasHeight, u.viewportOffsetY, size.height, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    return View{level, {{x0, y0}, {x1 - x0, y1 - y0}}};
}

// Returns the slot's texture, replacing it unless format and size match exactly. The slot keeps
// ownership, so the pointer holds until the slot is next replaced. A reused texture still has its
// old pixels, and callers must overwrite the whole of it.
gpu::Texture* ViewCompositor::regionTexture(gpu::TexturePtr& slot, gpu::PixelFormat format,
                                            const gpu::Size& size) {
    if (!slot || slot->pixelFormat() != format || slot->width() != size.width ||
        slot->height() != size.height) {
        // Lets go of the old texture before asking for the new one, so that this slot does not
        // hold both at once.
        slot.reset();
        slot = context_.device->makeTextureForOverwrite(
            {format, size.width, size.height, gpu::StorageMode::Private,
             gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    }
    return slot.get();
}

void ViewCompositor::refreshPyramids(const Document& document,
                                     const gpu::CanvasViewUniforms& uniforms) {
    const int level = levelFor(uniforms);
    forgetOtherPyramids(document);
    const std::vector<gpu::TexturePtr> textures = compositedTextures(document);
    if (level > 0) {
        for (const gpu::TexturePtr& texture : textures)
            pyramids_.prepare(texture, level);
    }
}

std::vector<gpu::TexturePtr> ViewCompositor::compositedTextures(const Document& document) {
    std::vector<gpu::TexturePtr> textures;
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        // Taken by value because the elements of an initializer list are const; the move below
        // then empties this copy.
        for (gpu::TexturePtr texture : {layer->texture(), enabledMask(*layer)}) {
            if (texture)
                textures.push_back(std::move(texture));
        }
    }
    return textures;
}

void ViewCompositor::forgetOtherPyramids(const Document& document) {
    std::vector<const gpu::Texture*> kept;
    // A disabled mask is not in this list, so its pyramid is dropped and has to be made again once
    // the mask is enabled.
    for (const gpu::TexturePtr& texture : compositedTextures(document))
        kept.push_back(texture.get());
    // A Levels preview reads the selection's levels frame after frame.
    if (const gpu::TexturePtr selection = selectionMask(document))
        kept.push_back(selection.get());
    pyramids_.keepOnly(kept);
}

bool ViewCompositor::composite(const Document& document, const gpu::CanvasViewUniforms& uniforms,
                               const std::optional<LayerPreview>& preview,
                               std::uint64_t previewRevision) {
    const std::optional<View> view = viewOf(uniforms);
    if (!view)
        return false;
    // A levels preview is limited by the selection, whose changes the layers do not record.
    const gpu::TexturePtr selection =
        preview && preview->levels && !preview->mask ? selectionMask(document) : nullptr;
    const std::uint64_t selectionStamp =
        selection
            ? reinterpret_cast<std::uintptr_t>(selection.get()) * 1000003u + selection->revision()
            : 0;
    // landedCount is part of the key so that levels arriving from the background force a new
    // composite even though the document and view are unchanged.
    const Inputs inputs{&document,
                        *view,
                        previewRevision,
                        compositingHash(document.rootNodes()),
                        contentStamp(document),
                        selectionStamp,
                        pyramids_.landedCount()};
    if (lastInputs_ == inputs && target_)
        return true;
    // The levels of a texture the document no longer holds (the one an edit replaced) go
    // first, so that the device's pool hands their memory to the new texture's levels rather
    // than both pyramids being held at once.
    forgetOtherPyramids(document);
    // Has to come before the resets below, since it reads both saved values. lastInputs_ keeps its
    // old value on this path, so the next frame asks the question again instead of matching.
    if (!preview && keepsPreviewUntilLevelsLand(document, inputs))
        return true;
    // target_ is about to be drawn over. Clearing the record first means that a failure further
    // down leaves nothing to match, and the next call composites again.
    lastInputs_.reset();
    lastPreviewed_.reset();
    const bool pending = levelsPending(document, view->level);
    // If level 2 is wanted but still being made, the region is worked out afresh at level 3, where
    // a pixel covers 8 document pixels instead of 4.
    const std::optional<View> shown = pending ? viewOf(uniforms, view->level + 1) : view;
    if (!shown)
        return false;

    const ColorMode mode = document.colorMode();
    const int level = shown->level;
    const gpu::Region& region = shown->region;
    gpu::Texture* target = regionTexture(target_, displayPixelFormat(mode), region.size);
    if (target == nullptr)
        return false;

    // The levels stay alive until the composite has run.
    std::vector<gpu::TexturePtr> held;
    // Shared by the callbacks below: any step that fails sets it, later steps stop early, and
    // composite then returns false without recording the run.
    bool failed = false;
    const auto levelOf = [&](const gpu::TexturePtr& texture) -> gpu::TexturePtr {
        // No texture is a normal case, such as a layer without a mask, and is not a failure; a
        // level that cannot be had is.
        if (!texture)
            return nullptr;
        gpu::TexturePtr reduced = pyramids_.level(texture, level);
        if (!reduced)
            failed = true;
        held.push_back(reduced);
        return reduced;
    };
    // The previewed texture through the preview's transform, in the region's pixels: level
    // pixel p of the source shows at (transform of p 2^L) / 2^L, less the region's origin.
    const auto previewed = [&](const gpu::TexturePtr& reduced, gpu::TexturePtr& slot) {
        gpu::Texture* out = regionTexture(slot, reduced->pixelFormat(), region.size);
        const double unit = std::ldexp(1.0, level);
        // QTransform products apply from left to right. At level 1, with a move of 10 document
        // pixels and a region starting at 3, level pixel 4 goes to 8, 18, 9 and finally 6, a shift
        // of 2.
        const QTransform toRegion =
            QTransform::fromScale(unit, unit) * preview->transform *
            QTransform::fromScale(1 / unit, 1 / unit) *
            QTransform::fromTranslate(-static_cast<double>(region.origin.x),
                                      -static_cast<double>(region.origin.y));
        if (out == nullptr) {
            failed = true;
            return out;
        }
        // A move is copied by whole level pixels: a level pixel is no larger than a drawable
        // pixel, so the rounding moves the preview by half a screen pixel at most, and a copy
        // is much cheaper than resampling. Anything else is resampled.
        const bool shift = toRegion.type() <= QTransform::TxTranslate &&
                           std::abs(toRegion.dx()) < 1e9 && std::abs(toRegion.dy()) < 1e9;
        const bool drawn =
            shift ? drawTranslated(context_, *out, *reduced,
                                   static_cast<std::int32_t>(std::lround(toRegion.dx())),
                                   static_cast<std::int32_t>(std::lround(toRegion.dy())), mode)
                  : drawTransformed(context_, *out, *reduced, toRegion, mode);
        if (!drawn)
            failed = true;
        return out;
    };
    // The unchanged texture of the previewed layer, cut to the region.
    const auto cropped = [&](const gpu::TexturePtr& reduced, gpu::TexturePtr& slot) {
        gpu::Texture* out = regionTexture(slot, reduced->pixelFormat(), region.size);
        // Shifting by the negated origin puts the region's first pixel at (0, 0): with origin (3,
        // 5), source pixel (3, 5) lands there.
        if (out == nullptr ||
            !drawTranslated(context_, *out, *reduced, static_cast<std::int32_t>(-region.origin.x),
                            static_cast<std::int32_t>(-region.origin.y), mode)) {
            failed = true;
        }
        return out;
    };

    // The previewed layer's pixels of the region through the levels kernel, in place, within
    // the selection's level of the same region when there is one.
    const auto adjusted = [&](gpu::Texture* pixels) {
        if (pixels == nullptr || failed)
            return;
        // A copy, because the selection flag is set per run and the preview is const.
        gpu::LevelsRecord record = *preview->levels;
        gpu::Texture* coverage = nullptr;
        if (selection) {
            const gpu::TexturePtr reduced = levelOf(selection);
            if (!reduced)
                return;
            // Cut to the same region as the pixels, so that both textures line up pixel for pixel.
            coverage = cropped(reduced, previewSelection_);
            if (failed)
                return;
        }
        record.selectionFlag = coverage != nullptr ? 1 : 0;
        const bool ran = context_.dispatch(context_.levelsPipeline, *pixels,
                                           [&](gpu::ComputeCommandEncoder& encoder) {
                                               encoder.setTexture(pixels, 0);
                                               if (coverage != nullptr)
                                                   encoder.setTexture(coverage, 1);
                                               encoder.setBytes(&record, sizeof record, 0);
                                           });
        if (!ran)
            failed = true;
    };

    const auto source = [&](const Layer& layer) -> std::optional<LayerTreeCompositor::LayerPixels> {
        const gpu::TexturePtr texture = levelOf(layer.texture());
        const gpu::TexturePtr mask = levelOf(enabledMask(layer));
        if (!texture || failed)
            return std::nullopt;
        // A preview of a mask that is missing or disabled has nothing to show, so the layer then
        // takes the ordinary path below.
        if (preview && layer.id() == preview->layerID && (!preview->mask || mask)) {
            LayerTreeCompositor::LayerPixels pixels;
            // Only the previewed half moves: a mask preview leaves the pixels in place, and a
            // pixel preview leaves the mask in place.
            pixels.texture = preview->mask ? cropped(texture, previewTexture_)
                                           : previewed(texture, previewTexture_);
            if (preview->levels && !preview->mask)
                adjusted(pixels.texture);
            if (mask)
                pixels.mask =
                    preview->mask ? previewed(mask, previewMask_) : cropped(mask, previewMask_);
            if (failed)
                return std::nullopt;
            return pixels;
        }
        // These textures span the whole level, so the region's origin goes with them; the scratch
        // textures above already begin at it.
        return LayerTreeCompositor::LayerPixels{texture.get(), mask.get(), region.origin.x,
                                                region.origin.y};
    };
    const LayerTreeCompositor::Outcome outcome =
        compositor_.compositeInto(document, *target, source);
    if (outcome != LayerTreeCompositor::Outcome::composited || failed)
        return false;
    view_ = *shown;
    showsFinalLevels_ = !pending;
    lastInputs_ = inputs;
    if (preview) {
        const gpu::TexturePtr texture = editTarget(document, preview->layerID, preview->mask);
        // Records the edited texture and its revision as the preview saw them, so that a later
        // frame can tell whether the gesture changed or replaced it.
        lastPreviewed_ = Previewed{*preview, texture, texture ? texture->revision() : 0,
                                   contentStampBesides(document, *preview)};
    }
    ++generation_;
    return true;
}

bool ViewCompositor::levelsPending(const Document& document, int level) {
    // Level 0 needs no reduction, and at the deepest level there is no coarser one to fall back
    // on.
    if (level <= 0 || level >= kMaxLevel)
        return false;
    bool pending = false;
    for (const gpu::TexturePtr& texture : compositedTextures(document)) {
        // The loop does not stop at the first pending texture, so that every one is requested in
        // the same frame.
        if (!pyramids_.prepare(texture, level))
            pending = true;
    }
    return pending;
}

bool ViewCompositor::keepsPreviewUntilLevelsLand(const Document& document, const Inputs& inputs) {
    if (!lastPreviewed_ || !lastInputs_ || !target_)
        return false;
    const Inputs& last = *lastInputs_;
    // Only these three must match. The content stamp is expected to differ after a commit, and is
    // checked below without the edited texture.
    if (last.document != inputs.document || !(last.view == inputs.view) ||
        last.treeHash != inputs.treeHash) {
        return false;
    }
    Previewed& previewed = *lastPreviewed_;
    const gpu::TexturePtr texture =
        editTarget(document, previewed.preview.layerID, previewed.preview.mask);
    if (!texture ||
        (previewed.texture.lock() == texture && texture->revision() == previewed.revision))
        return false;  // nothing was committed: the layer is drawn as it is
    if (contentStampBesides(document, previewed.preview) != previewed.otherContent)
        return false;
    // The commit is what the preview shows; any later change of the committed texture is not.
    if (!previewed.committed) {
        // The first frame after the commit fixes what was committed. If the preview saw revision 7
        // and the commit made it 8, then 8 is stored, and a later 9 ends the wait.
        previewed.committed = Committed{texture, texture->revision()};
    } else if (previewed.committed->texture.lock() != texture ||
               previewed.committed->revision != texture->revision()) {
        return false;
    }
    // Once the levels are ready, composite goes on to draw the layer from them.
    if (pyramids_.prepare(texture, inputs.view.level))
        return false;
    showsFinalLevels_ = false;
    return true;
}

}  // namespace velvik
