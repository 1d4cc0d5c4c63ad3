#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "canvas/tools/SelectionToolHandler.h"
#include "engine/MaskTexture.h"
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
class MagicWandToolHandler final : public SelectionToolHandler {
public:
    static constexpr float kMaxTolerance = 255;

    // toolState must outlive the handler; the settings are read from it at each step.
    MagicWandToolHandler(std::shared_ptr<SelectionToolState> sharedState, ToolState& toolState);
    ~MagicWandToolHandler() override;

    // No overlay, and Space is left to the view (the temporary hand) even mid-drag.
    std::shared_ptr<CanvasViewLayer> overlayLayer() const override { return nullptr; }
    bool keyDown(const ToolKeyEvent& event, const ToolContext& context) override;
    bool keyUp(const ToolKeyEvent& event, const ToolContext& context) override;

    void mouseDown(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseDragged(const ToolMouseEvent& event, const ToolContext& context) override;
    void mouseUp(const ToolMouseEvent& event, const ToolContext& context) override;

    // Whether a wand gesture (not a selection move) is between its press and its release.
    bool isGestureOpen() const { return originalTolerance_.has_value(); }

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
    // The settings of the gesture's last run, so drag events that leave them unchanged cost
    // nothing.
    std::optional<MagicWandSettings> lastRunSettings_;
};

}  // namespace velvik
