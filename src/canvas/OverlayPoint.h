#pragma once

namespace velvik {

// A point of a tool overlay as the render functions receive it: x then y, 32-bit floats. The
// overlay that holds it says whether it is in view points or document coordinates.
struct OverlayPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const OverlayPoint&, const OverlayPoint&) = default;
};

}  // namespace velvik
