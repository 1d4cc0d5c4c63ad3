/*
 * Turns the unfiltered sample rows of a PNG into pixels of four 8-bit components, or of four
 * 16-bit ones for a wide layout. The layout has to be complete first: readPngPalette and
 * readPngKey store what PLTE and tRNS hold in it, relying on its depth and channel count being set
 * already. convertPngRow then picks a loop by channels and depth, which keeps nothing between
 * calls. Palette colours are premultiplied once, when the palette is read, so the palette loops
 * merely copy them.
 */
#include "fileio/PngSamples.h"

#include <algorithm>
#include <cstring>

#include "fileio/PremultipliedComponent.h"

// Within a namespace of their own: in a unity build the other decoders' helpers of the same
// names share this file's scope.
namespace velvik::fileio::png_samples {
namespace {

// Conversion into the drawing format: 8-bit components premultiplied by alpha, rounded to the
// nearest as every decoder rounds them; 16-bit ones premultiplied in 16 bits, then rounded to
// the nearest 8-bit value.
std::uint8_t premultiply8(std::uint32_t component, std::uint32_t alpha) {
    return premultipliedComponent(component, alpha);
}

std::uint32_t sample16(const std::uint8_t* bigEndian) {
    return std::uint32_t{bigEndian[0]} << 8 | bigEndian[1];
}

// Adding about half the divisor makes the whole-number division round: 128 gives (32640 + 32767) /
// 65535 = 0 and 129 gives 65662 / 65535 = 1. The largest input gives 16744192 before the division,
// well within 32 bits.
std::uint8_t nearest8(std::uint32_t value16) {
    return static_cast<std::uint8_t>((value16 * 255 + 32767) / 65535);
}

std::uint8_t to8(const std::uint8_t* bigEndian) {
    return nearest8(sample16(bigEndian));
}

std::uint8_t premultiply16To8(const std::uint8_t* component, const std::uint8_t* alpha) {
    // The product is at most 65535 x 65535, which just fits 32 unsigned bits. Adding t >> 16 and a
    // half before the shift stands in for dividing by 65535, and does not overflow even then. For
    // 0x8000 x 0x8000 the sum is 0x4000C000, the shift leaves 0x4000, and nearest8 makes that 64.
    const std::uint32_t t = sample16(component) * sample16(alpha);
    return nearest8((t + (t >> 16) + 0x8000) >> 16);
}

void putGrey(std::uint8_t* out, std::uint8_t grey) {
    out[0] = out[1] = out[2] = grey;
    out[3] = 255;
}

void putTransparent(std::uint8_t* out) {
    std::memset(out, 0, 4);
}

// Grey or palette samples of 1, 2 or 4 bits, packed from each byte's most significant bits:
// a grey sample is scaled to 8 bits by repeating its bits (exact: 255 / (2^Depth - 1) is whole),
// an index looked up in the palette.
template <int Depth, bool Palette>
void convertPacked(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t count) {
    constexpr unsigned kMax = (1u << Depth) - 1;
    constexpr unsigned kPerByte = 8 / Depth;
    const bool keyed = layout.key.has_value();
    const unsigned key = keyed ? (*layout.key)[0] : 0;
    for (std::size_t x = 0; x < count; ++x) {
        // The leftmost pixel sits in the highest bits. At 2 bits a sample, x = 5 falls in byte 1
        // at place 1, so the shift is 8 - 2 x 2 = 4 and bits 5 and 4 are taken.
        const unsigned shift = 8 - Depth * (1 + static_cast<unsigned>(x % kPerByte));
        const unsigned value = (in[x / kPerByte] >> shift) & kMax;
        if constexpr (Palette) {
            std::memcpy(out + 4 * x, layout.palette[value].data(), 4);
        } else if (keyed && value == key) {
            // The key is compared with the sample as stored, before scaling: at 4 bits a key of 5
            // matches the sample 5, not the grey 85.
            putTransparent(out + 4 * x);
        } else {
            putGrey(out + 4 * x, static_cast<std::uint8_t>(value * (255 / kMax)));
        }
    }
}

void convertPalette8(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                     std::size_t count) {
    for (std::size_t x = 0; x < count; ++x)
        std::memcpy(out + 4 * x, layout.palette[in[x]].data(), 4);
}

void convertGrey8(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t count) {
    if (!layout.key) {
        for (std::size_t x = 0; x < count; ++x)
            putGrey(out + 4 * x, in[x]);
        return;
    }
    const unsigned key = (*layout.key)[0];
    for (std::size_t x = 0; x < count; ++x) {
        if (in[x] == key)
            putTransparent(out + 4 * x);
        else
            putGrey(out + 4 * x, in[x]);
    }
}

void convertGrey16(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t count) {
    // The key is held against the whole 16-bit sample, before it is rounded to 8 bits.
    const bool keyed = layout.key.has_value();
    const std::uint32_t key = keyed ? (*layout.key)[0] : 0;
    for (std::size_t x = 0; x < count; ++x) {
        // 0x8000 and 0x8001 both round to the grey 128, but a key of 0x8000 makes just the first
        // transparent.
        if (keyed && sample16(in + 2 * x) == key)
            putTransparent(out + 4 * x);
        else
            putGrey(out + 4 * x, to8(in + 2 * x));
    }
}

void convertGreyAlpha8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t alpha = in[2 * x + 1];
        out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = premultiply8(in[2 * x], alpha);
        out[4 * x + 3] = alpha;
    }
}

void convertGreyAlpha16(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = premultiply16To8(in + 4 * x, in + 4 * x + 2);
        out[4 * x + 3] = to8(in + 4 * x + 2);
    }
}

void convertRgb8(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                 std::size_t count) {
    if (!layout.key) {
        for (std::size_t x = 0; x < count; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 255;
        }
        return;
    }
    const auto& key = *layout.key;
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t* p = in + 3 * x;
        const bool transparent = p[0] == key[0] && p[1] == key[1] && p[2] == key[2];
        // Multiplying by 0 or 1 rather than branching keeps the loop free of jumps.
        const auto opaque = static_cast<std::uint8_t>(!transparent);
        // Colour is zeroed along with alpha, since a premultiplied pixel may not have a component
        // above its alpha.
        out[4 * x] = static_cast<std::uint8_t>(p[0] * opaque);
        out[4 * x + 1] = static_cast<std::uint8_t>(p[1] * opaque);
        out[4 * x + 2] = static_cast<std::uint8_t>(p[2] * opaque);
        out[4 * x + 3] = static_cast<std::uint8_t>(255 * opaque);
    }
}

// Whether a 16-bit RGB pixel is the layout's key, held against the whole 16-bit samples,
// before they are rounded to 8 bits: only the pixels the file marks turn transparent, not their
// 8-bit neighbours.
struct Key16 {
    // Copies the key out of the optional once, ahead of the loop. Without a key the copy is zeros
    // and keyed is false, so matches refuses even a black pixel.
    explicit Key16(const PngSampleLayout& layout)
        : keyed(layout.key.has_value()), key(layout.key.value_or(std::array<std::uint16_t, 3>{})) {}
    bool matches(const std::uint8_t* p) const {
        return keyed && sample16(p) == key[0] && sample16(p + 2) == key[1] &&
               sample16(p + 4) == key[2];
    }
    bool keyed;
    std::array<std::uint16_t, 3> key;
};

void convertRgb16(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t count) {
    const Key16 key(layout);
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t* p = in + 6 * x;
        const auto opaque = static_cast<std::uint8_t>(!key.matches(p));
        for (int c = 0; c < 3; ++c)
            out[4 * x + c] = static_cast<std::uint8_t>(to8(p + 2 * c) * opaque);
        out[4 * x + 3] = static_cast<std::uint8_t>(255 * opaque);
    }
}

// The same into 16-bit RGBA, not premultiplied, in the machine's order.
void convertRgb16Wide(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t count) {
    const Key16 key(layout);
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t* p = in + 6 * x;
        // The key's pixel keeps its colour here and loses just its alpha, because these pixels are
        // not premultiplied.
        const std::array<std::uint16_t, 4> pixel = {
            static_cast<std::uint16_t>(sample16(p)), static_cast<std::uint16_t>(sample16(p + 2)),
            static_cast<std::uint16_t>(sample16(p + 4)),
            static_cast<std::uint16_t>(key.matches(p) ? 0 : 0xFFFF)};
        std::memcpy(out + 8 * x, pixel.data(), 8);
    }
}

void convertRgba8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t alpha = in[4 * x + 3];
        for (int c = 0; c < 3; ++c)
            out[4 * x + c] = premultiply8(in[4 * x + c], alpha);
        out[4 * x + 3] = alpha;
    }
}

void convertRgba16(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        for (int c = 0; c < 3; ++c)
            out[4 * x + c] = premultiply16To8(in + 8 * x + 2 * c, in + 8 * x + 6);
        out[4 * x + 3] = to8(in + 8 * x + 6);
    }
}

}  // namespace
}  // namespace velvik::fileio::png_samples

namespace velvik::fileio {

// Needs a layout whose depth is set and at most 8, which isPngSampleLayout demands of colour type
// 3; a greater depth would allow more entries than the palette can hold. The sizes are checked
// before the first write, so on false the layout is unchanged.
bool readPngPalette(QByteArrayView plte, QByteArrayView trns, PngSampleLayout& header) {
    using png_samples::premultiply8;
    const qsizetype entries = plte.size() / 3;
    // At a depth of 2 the limit is 4 entries: 12 bytes of PLTE pass, 15 do not, and 13 fail as no
    // whole number of entries. A tRNS shorter than the palette is allowed, an empty one too.
    if (plte.size() % 3 != 0 || entries < 1 || entries > (qsizetype{1} << header.depth) ||
        trns.size() > entries) {
        return false;
    }
    for (qsizetype i = 0; i < entries; ++i) {
        // The cast to unsigned comes first because char may be signed: a byte of 0x80 would
        // otherwise widen to a huge alpha instead of 128.
        const std::uint32_t alpha = i < trns.size() ? static_cast<std::uint8_t>(trns[i]) : 255;
        auto& entry = header.palette[static_cast<std::size_t>(i)];
        for (qsizetype c = 0; c < 3; ++c) {
            entry[static_cast<std::size_t>(c)] =
                premultiply8(static_cast<std::uint8_t>(plte[3 * i + c]), alpha);
        }
        entry[3] = static_cast<std::uint8_t>(alpha);
    }
    // Comes after the loop because it copies the finished first entry. entries is at least 1, so
    // that entry lies outside the range being filled.
    std::fill(header.palette.begin() + entries, header.palette.end(), header.palette[0]);
    return true;
}

bool readPngKey(QByteArrayView trns, PngSampleLayout& header) {
    // Two bytes of tRNS for grey, six for RGB. channels has to be 1 or 3 here, as the key holds
    // three samples.
    if (trns.size() != 2 * header.channels)
        return false;
    std::array<std::uint16_t, 3> key{};
    for (int c = 0; c < header.channels; ++c) {
        key[static_cast<std::size_t>(c)] =
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(trns[2 * c]) << 8 |
                                       static_cast<std::uint8_t>(trns[2 * c + 1]));
    }
    header.key = key;
    return true;
}

// convertPngRow has a loop for each pair accepted here, provided channels agrees with the colour
// type. Depths below 8 occur with one sample a pixel, so the packed loop need not handle pixels of
// several samples.
bool isPngSampleLayout(int colourType, int depth) {
    switch (colourType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

void convertPngRow(const PngSampleLayout& layout, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t count) {
    // One choice a run of pixels; the loops below are chosen by the sample layout alone.
    using namespace png_samples;
    const bool palette = layout.colourType == 3;
    // Tested ahead of the switch, where a wide layout of 16-bit RGB would also match 316 and be
    // written at 4 bytes a pixel instead of 8.
    if (layout.wide)
        return convertRgb16Wide(layout, in, out, count);
    // Channels in the hundreds, depth below: 16-bit RGB is 3 x 100 + 16 = 316. Grey and palette
    // share their numbers, which is why palette is worked out separately.
    switch (layout.channels * 100 + layout.depth) {
        case 101:
            return palette ? convertPacked<1, true>(layout, in, out, count)
                           : convertPacked<1, false>(layout, in, out, count);
        case 102:
            return palette ? convertPacked<2, true>(layout, in, out, count)
                           : convertPacked<2, false>(layout, in, out, count);
        case 104:
            return palette ? convertPacked<4, true>(layout, in, out, count)
                           : convertPacked<4, false>(layout, in, out, count);
        case 108:
            return palette ? convertPalette8(layout, in, out, count)
                           : convertGrey8(layout, in, out, count);
        case 116:
            return convertGrey16(layout, in, out, count);
        case 208:
            return convertGreyAlpha8(in, out, count);
        case 216:
            return convertGreyAlpha16(in, out, count);
        case 308:
            return convertRgb8(layout, in, out, count);
        case 316:
            return convertRgb16(layout, in, out, count);
        case 408:
            return convertRgba8(in, out, count);
        case 416:
            return convertRgba16(in, out, count);
        default:
            return;
    }
}

}  // namespace velvik::fileio
