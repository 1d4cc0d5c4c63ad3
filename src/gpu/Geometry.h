#pragma once

#include <cstdint>

namespace velvik::gpu {

// Pixel coordinates have their origin at the top-left corner, y growing downwards.
struct Origin {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Region {
    Origin origin;
    Size size;
};

// A rectangle result of the bounding-rectangle operations (never empty when present).
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// An unpremultiplied colour, each component 0...1, as kernels receive colours.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace velvik::gpu
