#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "canvas/tools/SelectionToolHandler.h"
#include "canvas/tools/WandPreviewOverlayLayer.h"
#include "engine/MaskTexture.h"
#include "engine/Selection.h"
#include "engine/ToolSettings.h"
#include "gpu/Texture.h"
#include "gpu/WandScratch.h"

namespace velvik {

class ToolState;

// The magic wand. A press selects the pixels whose colour lies within the tolerance of the
// pixel under it: the 4-connected region around it ("Contiguous", the default) or every
// matching pixel of the image. Colours come from the flattened image with "Sample All
// Layers", else from the selected layer (a grey layer through an RGB copy made at the press).
// The result replaces the selection, or, over an active selection, is added with Shift,
// subtracted with Alt and intersected with both. A press inside the active selection without
// them moves the selection instead.
//
// While the button is held, dragging right or down raises the tolerance setting by one per
// view point and left or up lowers it (0...255), and the selection is recomputed from the
// state after the press; the release puts the setting back to its value before the press.
// One "Magic Wand" undo record covers the gesture. When the tool changes mid-drag the view
// sends the release, so the record is pushed and the setting restored then too.
//
// In a view that draws the document at a reduced level (zoomed out below 50%), the press and
// the drag compute the region at that level only, from the sample taken at the centre of each
// level pixel, and show its outline in the handler's overlay: their cost follows the view, not
// the document. Combining, the outline is that of the selection before the press, taken at the
// level the same way, combined with the region as the release will combine them. The
// document's selection is left as it was (hidden) until the release, which computes the region
// at full resolution with the tolerance then set, exactly as an unzoomed gesture does, and
// records the result. Whatever reads the selection meanwhile (a command, undo, a save) ends
// the gesture first, as the shell ends every drag under way, so it never sees the preview.
// What the reduced-level gestures keep between presses goes with the view's document.
class MagicWandToolHandler final : public SelectionToolHandler {
public:
    static constexpr float kMaxTolerance = 255;

    // toolState must outlive the handler; the settings are read from it at each step.
    MagicWandToolHandler(std::shared_ptr<SelectionToolState> sharedState, ToolState& toolState);
    ~MagicWandToolHandler() override;

    // The outline of a reduced-level gesture (see above); Space is left to the view (the
    // temporary hand) even mid-drag.
    std::shared_ptr<CanvasViewLayer> overlayLayer() const override { return previewOverlay_; }
    bool keyDown(const ToolKeyEvent& event, const ToolContext& context) override;
    bool keyUp(const ToolKeyEvent& event, const ToolContext& context) override;

    // Putting the tool away, or the view showing another document (or none), lets go of the
    // memory kept for reduced-level gestures.
    void deactivate(const ToolContext& context) override;
    void documentWillChange(const ToolContext& context) override;

    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;

    // Whether a wand gesture (not a selection move) is between its press and its release.
    bool isGestureOpen() const { return originalTolerance_.has_value(); }
    // The bytes of device memory kept for reduced-level gestures (0 when none is kept).
    std::size_t previewMemoryBytes() const;

private:
    // The texture whose colours the press compares: the composite, the selected RGB layer's
    // texture, or an RGB copy of a grey one. None stops the press.
    gpu::TexturePtr sampleTexture(Document& document, bool sampleAllLayers,
                                  const ToolContext& context) const;
    // Recomputes the selection from the press's seed, sample and starting mask with the
    // current settings.
    void runMagicWand(const ToolContext& context);
    // Runs the contiguous or global wand (and the antialiasing) into target; false when it
    // could not run, target then being left as it was.
    bool selectRegion(gpu::Texture& target, const gpu::Rgba& seedColor,
                      const MagicWandSettings& settings);
    // Makes the reduced-level sample and mask of a preview at level and, combining, the
    // selection before the press at that level; false (nothing kept) when they cannot be had.
    bool beginPreview(int level, const Selection* selection);
    void releasePreviewMemory();
    // The region at the preview's level, shown in the overlay.
    void runPreview(const ToolContext& context);
    // Ends a preview: the selection as it was before the press, then the gesture's record
    // begun and the region computed at full resolution.
    void endPreview(const ToolContext& context);
    // Pushes the gesture's record, restores the tolerance setting and clears the gesture.
    void finishGesture(const ToolContext& context);

    ToolState& toolState_;
    std::optional<QPointF> dragScreenOrigin_;
    std::optional<float> originalTolerance_;
    std::optional<PixelPoint> seedPixel_;
    gpu::TexturePtr sampleTexture_;
    MaskTexturePtr originalMask_;
    // The wand's working memory, kept for the gesture so a tolerance drag allocates nothing.
    gpu::WandScratch wandScratch_;
    std::optional<gpu::Rgba> seedColor_;
    bool isModifierMode_ = false;
    Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
    // The release of a reduced-level combining gesture: the selection's mask still holds the
    // state before the press, so its one run combines into it without a copy kept.
    bool combineIntoPressState_ = false;
    // The settings of the gesture's last run, so drag events that leave them unchanged cost
    // nothing.
    std::optional<MagicWandSettings> lastRunSettings_;
    // A reduced-level gesture: its level (0 for none), and the selection's flags at the press
    // (the selection is hidden meanwhile).
    int previewLevel_ = 0;
    // The sample's pixels at a level, the region there and its working memory, kept from one
    // gesture to the next while the tool is current and the view shows the same document:
    // clicks on a layer that has not changed take the same pixels, and memory that is reused
    // costs no fresh pages. previewSource_, previewRevision_ and previewSampleLevel_ say what
    // previewSample_ holds.
    gpu::TexturePtr previewSample_;
    gpu::TexturePtr previewMask_;
    // Combining: the selection before the press at the level, and what the overlay shows
    // (that combined with the region).
    gpu::TexturePtr previewBase_;
    gpu::TexturePtr previewCombined_;
    gpu::WandScratch previewScratch_;
    std::weak_ptr<gpu::Texture> previewSource_;
    std::uint64_t previewRevision_ = 0;
    int previewSampleLevel_ = 0;
    std::optional<Selection::Flags> flagsBeforePreview_;
    std::shared_ptr<WandPreviewOverlayLayer> previewOverlay_;
};

}  // namespace velvik
