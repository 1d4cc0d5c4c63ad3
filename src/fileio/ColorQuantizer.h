#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

namespace velvik::fileio {

// An image reduced to at most 256 colours, as a GIF stores it.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue; 1...256 entries
    int transparentIndex = -1;                         // palette index of transparency, or -1
    std::vector<std::uint8_t> indices;                 // width x height, rows top first
};

// Pixels whose alpha is below this become the transparent index; the others keep their
// colour (alpha dropped), since GIF transparency is all or nothing.
inline constexpr int kGifAlphaThreshold = 128;

// Builds an adaptive palette for image (any format; converted to straight RGBA first).
// When the image has transparent pixels one entry is kept for them, leaving 255 colours.
// An image with no more distinct colours than fit keeps them exactly; otherwise median cut
// over a 5-bit-per-channel histogram chooses the palette (each entry the mean of its box)
// and, with dither, Floyd-Steinberg error diffusion spreads the remaining error (in bands of
// rows, so the result does not depend on the thread count).
IndexedImage quantizeImage(const QImage& image, bool dither);

}  // namespace velvik::fileio
