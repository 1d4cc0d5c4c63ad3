/*
 * Declares which controls each tool family offers and which settings field each one edits. The
 * constants bundle the getter, setter and change signal of a settings record, and the constructors
 * pass them to addSlider and addToggle with a pointer to one field. Those base class templates do
 * the reading, writing and refreshing, so a new control normally needs just one more line here.
 */
#include "palette/ToolFamilyOptions.h"

namespace velvik {
namespace {

using Brush = ToolOptionsView::Record<BrushSettings>;
using Eraser = ToolOptionsView::Record<EraserSettings>;
using SelectionRecord = ToolOptionsView::Record<SelectionSettings>;
using MagicWand = ToolOptionsView::Record<MagicWandSettings>;
using Zoom = ToolOptionsView::Record<ZoomSettings>;

// The three pointers must belong to the same record. With a signal from another record, the
// controls would still write but would miss changes made elsewhere.
constexpr Brush kBrush{&ToolState::brushSettings, &ToolState::setBrushSettings,
                       &ToolState::brushSettingsChanged};
constexpr Eraser kEraser{&ToolState::eraserSettings, &ToolState::setEraserSettings,
                         &ToolState::eraserSettingsChanged};
constexpr SelectionRecord kSelection{&ToolState::selectionSettings, &ToolState::setSelectionSettings,
                               &ToolState::selectionSettingsChanged};
constexpr MagicWand kMagicWand{&ToolState::magicWandSettings, &ToolState::setMagicWandSettings,
                               &ToolState::magicWandSettingsChanged};
constexpr Zoom kZoom{&ToolState::zoomSettings, &ToolState::setZoomSettings,
                     &ToolState::zoomSettingsChanged};

}  // namespace

BrushOptions::BrushOptions(ToolState& toolState, QWidget* parent)
    : ToolOptionsView(toolState, parent) {
    // Controls appear from left to right in the order of these calls. The field must belong to the
    // record's settings type and be a float for a slider or a bool for a toggle, or the call does
    // not compile.
    addSlider(OptionSliders::size(), kBrush, &BrushSettings::size);
    addSlider(OptionSliders::hardness(), kBrush, &BrushSettings::hardness);
    addSlider(OptionSliders::flow(), kBrush, &BrushSettings::flow);
}

EraserOptions::EraserOptions(ToolState& toolState, QWidget* parent)
    : ToolOptionsView(toolState, parent) {
    // These are the same slider specs the brush uses, so both families share ranges and labels,
    // while the values go through the eraser's own getter and setter.
    addSlider(OptionSliders::size(), kEraser, &EraserSettings::size);
    addSlider(OptionSliders::hardness(), kEraser, &EraserSettings::hardness);
}

SelectionOptions::SelectionOptions(ToolState& toolState, QWidget* parent)
    : ToolOptionsView(toolState, parent) {
    // There is one record for all the tools that show this view, so a feather set under one of
    // them is also there under the others.
    addSlider(OptionSliders::feather(), kSelection, &SelectionSettings::featherRadius);
}

MagicWandOptions::MagicWandOptions(ToolState& toolState, QWidget* parent)
    : ToolOptionsView(toolState, parent) {
    addSlider(OptionSliders::tolerance(), kMagicWand, &MagicWandSettings::tolerance);
    addToggle(QStringLiteral("Contiguous"), kMagicWand, &MagicWandSettings::contiguous);
    addToggle(QStringLiteral("Anti-aliased"), kMagicWand, &MagicWandSettings::antialiased);
    addToggle(QStringLiteral("Sample All Layers"), kMagicWand, &MagicWandSettings::sampleAllLayers);
}

ZoomOptions::ZoomOptions(ToolState& toolState, QWidget* parent)
    : ToolOptionsView(toolState, parent) {
    addToggle(QStringLiteral("Scrubby Zoom"), kZoom, &ZoomSettings::scrubbyZoom);
}

}  // namespace velvik
