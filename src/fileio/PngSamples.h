#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QByteArrayView>

namespace velvik::fileio {

// How a PNG's unfiltered rows hold their pixels: the header's colour type and bit depth, with
// what PLTE and tRNS add to them.
struct PngSampleLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int colourType = 0;       // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;            // bits a sample: 1, 2, 4, 8 or 16
    int channels = 1;         // samples a pixel: 1 grey or palette, 2 grey and alpha, 3 RGB, 4 RGBA
    bool interlaced = false;  // the rows come in Adam7's seven passes
    // Converted into 16-bit RGBA that is not premultiplied (Qt's Format_RGBA64), for an image
    // whose colours are converted afterwards; only 16-bit RGB is. Otherwise into the drawing.
    bool wide = false;
    // A palette image's colours, premultiplied drawing pixels (red, green, blue, alpha): the PLTE
    // entries with tRNS's alphas (opaque past its end), and the first entry's for an index past
    // the palette, as Qt's reader and ImageMagick read such an index.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    // A grey or RGB image's tRNS: the one colour that is transparent, as stored (grey in the
    // first, 16 bits wide whatever the depth, so a key past the depth's range matches nothing).
    std::optional<std::array<std::uint16_t, 3>> key;

    int bitsPerPixel() const { return channels * depth; }
    // What the unfiltering steps by: the bytes of a pixel, or 1 below 8 bits a pixel.
    std::size_t filterStep() const {
        return static_cast<std::size_t>(bitsPerPixel() < 8 ? 1 : bitsPerPixel() / 8);
    }
    std::size_t rowBytes(std::int64_t pixels) const {
        return (static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bitsPerPixel()) + 7) /
               8;
    }
    std::size_t rowBytes() const { return rowBytes(width); }
    // The bytes of a converted pixel.
    std::size_t outputBytes() const { return wide ? 8 : 4; }
};

// Whether the colour type and depth form a PNG the decoder reads.
bool isPngSampleLayout(int colourType, int depth);

// Fills a palette image's palette from its PLTE and tRNS data: each entry with its alpha from
// tRNS (opaque past tRNS's end), premultiplied, and the first entry again past the palette's
// end. False for chunks the general reader should judge: a PLTE of no
// whole entry or of more entries than the depth can index, a tRNS longer than the palette.
bool readPngPalette(QByteArrayView plte, QByteArrayView trns, PngSampleLayout& layout);

// Sets a grey or RGB image's key from its tRNS data, a 16-bit sample a channel. False for data
// of another length.
bool readPngKey(QByteArrayView trns, PngSampleLayout& layout);

// Converts count pixels of an unfiltered row, from its first byte, into the drawing format:
// 8-bit RGBA premultiplied, each component value x alpha / 255 rounded to the nearest (16-bit
// samples premultiplied in 16 bits, then rounded to the nearest 8-bit value; samples below 8
// bits scaled to the full range). A pixel equal to the key is transparent, all zero. A wide
// layout's pixels are 16-bit RGBA instead, not premultiplied, the key's alpha 0.
void convertPngRow(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t count);

}  // namespace velvik::fileio
