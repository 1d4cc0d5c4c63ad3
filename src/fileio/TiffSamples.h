#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velvik::fileio {

// What a TIFF image's samples stand for and how they lie in a decoded strip or tile, as far
// as turning them into the drawing needs it.
struct TiffSampleLayout {
    enum class Model { grey, palette, rgb, cmyk };
    enum class Alpha { none, associated, unassociated };

    Model model = Model::grey;
    // 1, 2 or 4 (grey and palette, one sample a pixel), 8 or 16; floating point: 16, 24 or 32.
    int bits = 8;
    // IEEE floating-point samples (SampleFormat 3), grey or RGB, 0...1 the full range.
    bool floating = false;
    // Samples a pixel as stored, extra samples included.
    int samples = 1;
    // One plane a sample (PlanarConfiguration 2) rather than samples interleaved.
    bool separate = false;
    // Grey whose zero is white.
    bool minIsWhite = false;
    Alpha alpha = Alpha::none;
    // The alpha sample's index among a pixel's samples (after the colour samples).
    int alphaSample = 0;
    // For a palette image: entry i as 8-bit red, green, blue, alpha (255).
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
};

// Turns rows of a TIFF image's samples, as libtiff's strip and tile reading gives them (native
// byte order, each row starting on a byte), into drawing pixels: 8-bit RGBA, alpha
// premultiplied. 16-bit samples are rounded to the nearest 8-bit level; floating-point ones
// (half, 24-bit and 32-bit floats) are clamped to 0...1 (NaN read as 0) and rounded to the
// nearest 16-bit level first, so that they give what 16-bit samples of the same value give; grey
// samples of fewer bits are widened to the full range; CMYK inks are taken off white as ink on
// paper (red = (255 - K) x (255 - C) / 255, rounded down, as libtiff's RGBA interface has them);
// unassociated alpha is premultiplied, rounded to the nearest level; associated alpha's colour
// is held to its alpha (a writer's rounding can leave it above, which no premultiplied pixel
// may be). The kernel is chosen once,
// for the whole image; converting a row does no per-pixel dispatch, allocates nothing and may
// run on any thread.
class TiffRowConverter {
public:
    // None for a layout the converter does not take (bits other than above, palette or grey
    // below 8 bits with more than one sample, RGB or CMYK below 8 bits).
    static std::optional<TiffRowConverter> forLayout(const TiffSampleLayout& layout);

    // Converts the first count pixels of one row: planes[0] the row's samples (interleaved),
    // or planes[s] sample s's row when the samples lie in planes apart; rgba receives count x
    // 4 bytes.
    void convert(const std::uint8_t* const* planes, std::size_t count, std::uint8_t* rgba) const {
        kernel_(layout_, planes, count, rgba);
    }

private:
    using Kernel = void (*)(const TiffSampleLayout&, const std::uint8_t* const*, std::size_t,
                            std::uint8_t*);
    TiffRowConverter(const TiffSampleLayout& layout, Kernel kernel)
        : layout_(layout), kernel_(kernel) {}

    TiffSampleLayout layout_;
    Kernel kernel_;
};

// Holds the colour of count drawing pixels (8-bit RGBA) to their alpha, as samples of
// associated alpha must be before they are drawn.
void clampColourToAlpha(std::uint8_t* rgba, std::size_t count);

}  // namespace velvik::fileio
