#pragma once

namespace velvik {

// The settings records of the tool families, edited by the options bar. Plain values, kept in
// memory only (never saved).

struct BrushSettings {
    float size = 20;  // diameter in canvas pixels
    float hardness = 0.8f;
    float flow = 1.0f;
    float spacing = 0.1f;  // fraction of the size between dabs
    friend bool operator==(const BrushSettings&, const BrushSettings&) = default;
};

struct EraserSettings {
    float size = 20;
    float hardness = 0.8f;
    float flow = 1.0f;
    friend bool operator==(const EraserSettings&, const EraserSettings&) = default;
};

// Read by the rectangle and ellipse select tools.
struct SelectionSettings {
    float featherRadius = 0;  // canvas pixels
    friend bool operator==(const SelectionSettings&, const SelectionSettings&) = default;
};

struct MagicWandSettings {
    float tolerance = 32;  // 0...255
    bool contiguous = true;
    bool antialiased = true;
    bool sampleAllLayers = false;
    friend bool operator==(const MagicWandSettings&, const MagicWandSettings&) = default;
};

struct ZoomSettings {
    bool scrubbyZoom = false;
    friend bool operator==(const ZoomSettings&, const ZoomSettings&) = default;
};

}  // namespace velvik
