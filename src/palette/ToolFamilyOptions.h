#pragma once

#include "palette/ToolOptionsView.h"

// The options of each tool family, shown by ToolOptionsPane for the current tool. Each is only
// a list of controls; ToolOptionsView binds them.

namespace velvik {

// The brush's options: Size, Hardness and Flow of ToolState::brushSettings.
class BrushOptions : public ToolOptionsView {
    Q_OBJECT

public:
    explicit BrushOptions(ToolState& toolState, QWidget* parent = nullptr);
};

// The eraser's options: Size and Hardness of ToolState::eraserSettings (its flow has no
// control).
class EraserOptions : public ToolOptionsView {
    Q_OBJECT

public:
    explicit EraserOptions(ToolState& toolState, QWidget* parent = nullptr);
};

// The four selection tools' one option: Feather of ToolState::selectionSettings.
class SelectionOptions : public ToolOptionsView {
    Q_OBJECT

public:
    explicit SelectionOptions(ToolState& toolState, QWidget* parent = nullptr);
};

// The magic wand's options: Tolerance (whole steps) and the toggles "Contiguous",
// "Anti-aliased" and "Sample All Layers" of ToolState::magicWandSettings.
class MagicWandOptions : public ToolOptionsView {
    Q_OBJECT

public:
    explicit MagicWandOptions(ToolState& toolState, QWidget* parent = nullptr);
};

// The zoom tool's option: the toggle "Scrubby Zoom" of ToolState::zoomSettings.
class ZoomOptions : public ToolOptionsView {
    Q_OBJECT

public:
    explicit ZoomOptions(ToolState& toolState, QWidget* parent = nullptr);
};

}  // namespace velvik
