#include "fileio/TiffSamples.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velvik::fileio {
namespace {

using Layout = TiffSampleLayout;

// A 16-bit level to the nearest 8-bit one: round(v x 255 / 65535) = round(v / 257), never a
// tie since 257 is odd.
inline std::uint8_t nearest8(std::uint32_t v) {
    return static_cast<std::uint8_t>((v + 128) / 257);
}

// How whole samples (8 bits or more) are stored: unsigned integers, or IEEE floating point
// of 16 bits (half), 24 bits (1 sign, 7 exponent, 16 mantissa bits, as Adobe's floating-point
// technote defines them) or 32 bits.
enum class Stored { u8, u16, f16, f24, f32 };

// A float of 1 sign, Exponent and Mantissa bits (the low bits of v) as a 32-bit float, exactly:
// its bits moved into a float's place make the value 2^(127 - its bias) too small (denormals
// included), which a power of two puts right; all-ones exponents are infinities and NaNs.
template <int Exponent, int Mantissa>
inline float widenedFloat(std::uint32_t v) {
    constexpr int kShift = 23 - Mantissa;
    constexpr std::uint32_t kMagnitude = (1u << (Exponent + Mantissa)) - 1;
    constexpr std::uint32_t kAllOnes = ((1u << Exponent) - 1) << Mantissa;
    constexpr int kBias = (1 << (Exponent - 1)) - 1;
    const std::uint32_t magnitude = v & kMagnitude;
    float f = std::bit_cast<float>(magnitude << kShift) *
              std::bit_cast<float>(static_cast<std::uint32_t>(127 + 127 - kBias) << 23);
    if ((magnitude & kAllOnes) == kAllOnes)
        f = std::bit_cast<float>(0x7F800000u | (magnitude & ~kAllOnes) << kShift);
    return (v >> (Exponent + Mantissa)) & 1 ? -f : f;
}

// A floating-point sample as the 16-bit level nearest to it, 0...1 being the full range:
// clamped to it, NaN as 0. (In double, where v x 65535 is exact.)
inline std::uint32_t nearest16(float v) {
    const double clamped = v > 0 ? std::min(static_cast<double>(v), 1.0) : 0.0;
    return static_cast<std::uint32_t>(clamped * 65535.0 + 0.5);
}

// Sample c of pixel x, as 8 bits, from interleaved samples (samples a pixel) or planes apart.
// Floating-point samples go through the 16-bit level they stand for, so they give what 16-bit
// samples of the same value give.
template <Stored S, bool Separate>
inline std::uint8_t sampleOf(const std::uint8_t* const* planes, int samples, std::size_t x, int c) {
    const std::uint8_t* row = Separate ? planes[c] : planes[0];
    const std::size_t i = Separate ? x : x * static_cast<std::size_t>(samples) + c;
    if constexpr (S == Stored::u8) {
        return row[i];
    } else if constexpr (S == Stored::u16 || S == Stored::f16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return nearest8(S == Stored::u16 ? v : nearest16(widenedFloat<5, 10>(v)));
    } else if constexpr (S == Stored::f24) {
        const std::uint8_t* p = row + 3 * i;
        return nearest8(nearest16(widenedFloat<7, 16>(p[0] | p[1] << 8 | p[2] << 16)));
    } else {
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        return nearest8(nearest16(v));
    }
}

static_assert(std::endian::native == std::endian::little, "pixels are read as words");

// One RGBA pixel as a word: red in the low byte, alpha in the high one.
inline std::uint32_t pixelWord(std::uint32_t grey, std::uint32_t alpha) {
    return grey * 0x010101u | alpha << 24;
}

// The pixel's colour times its alpha, each to the nearest level: with t = c x a + 128,
// (t + t / 256) / 256 is round(c x a / 255) for every c and a. Red and blue are worked out
// together, each in 16 bits of the word, which none overflows.
inline std::uint32_t premultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    std::uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t g = (p & 0x0000FF00u) * a + 0x00008000u;
    g = ((g + ((g >> 8) & 0x0000FF00u)) >> 8) & 0x0000FF00u;
    return rb | g | (p & 0xFF000000u);
}

// Premultiplies count pixels of in into out (which may be in).
void premultiplyInto(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, in + 4 * i, 4);
        p = premultiplied(p);
        std::memcpy(out + 4 * i, &p, 4);
    }
}

void premultiply(std::uint8_t* rgba, std::size_t count) {
    premultiplyInto(rgba, rgba, count);
}

// Colour held to its alpha, count pixels of in into out (which may be in).
void clampedInto(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < 4 * count; i += 4) {
        const std::uint8_t alpha = in[i + 3];
        out[i] = std::min(in[i], alpha);
        out[i + 1] = std::min(in[i + 1], alpha);
        out[i + 2] = std::min(in[i + 2], alpha);
        out[i + 3] = alpha;
    }
}

// The alpha of count converted pixels made the drawing's: unassociated alpha premultiplied,
// associated alpha's colour held to it.
void finishAlpha(const Layout& layout, std::uint8_t* rgba, std::size_t count) {
    if (layout.alpha == Layout::Alpha::unassociated)
        premultiply(rgba, count);
    else if (layout.alpha == Layout::Alpha::associated)
        clampedInto(rgba, rgba, count);
}

// Grey of 1, 2 or 4 bits, one sample a pixel, widened to the full range (x 255, 85 or 17).
template <int Bits, bool MinIsWhite>
void greyPacked(const Layout&, const std::uint8_t* const* planes, std::size_t count,
                std::uint8_t* out) {
    constexpr unsigned kMask = (1u << Bits) - 1;
    constexpr unsigned kScale = 255 / kMask;
    const std::uint8_t* row = planes[0];
    for (std::size_t x = 0; x < count; ++x, out += 4) {
        const std::size_t bit = x * Bits;
        const unsigned v = (row[bit / 8] >> (8 - Bits - bit % 8)) & kMask;
        const std::uint32_t word = pixelWord((MinIsWhite ? kMask - v : v) * kScale, 255);
        std::memcpy(out, &word, 4);
    }
}

// Grey of 8 or 16 bits, with or without alpha (premultiplied afterwards where unassociated).
template <Stored S, bool Separate, bool MinIsWhite, bool HasAlpha>
void greyWhole(const Layout& layout, const std::uint8_t* const* planes, std::size_t count,
               std::uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x, out += 4) {
        std::uint32_t grey = sampleOf<S, Separate>(planes, layout.samples, x, 0);
        if constexpr (MinIsWhite)
            grey = 255 - grey;
        const std::uint32_t alpha =
            HasAlpha ? sampleOf<S, Separate>(planes, layout.samples, x, layout.alphaSample) : 255;
        const std::uint32_t word = pixelWord(grey, alpha);
        std::memcpy(out, &word, 4);
    }
    finishAlpha(layout, out - 4 * count, count);
}

template <int Bits>
void paletteIndexed(const Layout& layout, const std::uint8_t* const* planes, std::size_t count,
                    std::uint8_t* out) {
    constexpr unsigned kMask = (1u << Bits) - 1;
    const std::uint8_t* row = planes[0];
    for (std::size_t x = 0; x < count; ++x, out += 4) {
        const std::size_t bit = x * Bits;
        const unsigned index = Bits == 8 ? row[x] : (row[bit / 8] >> (8 - Bits - bit % 8)) & kMask;
        std::memcpy(out, layout.palette[index].data(), 4);
    }
}

template <Stored S, bool Separate, bool HasAlpha>
void rgb(const Layout& layout, const std::uint8_t* const* planes, std::size_t count,
         std::uint8_t* out) {
    const int samples = layout.samples;
    for (std::size_t x = 0; x < count; ++x, out += 4) {
        out[0] = sampleOf<S, Separate>(planes, samples, x, 0);
        out[1] = sampleOf<S, Separate>(planes, samples, x, 1);
        out[2] = sampleOf<S, Separate>(planes, samples, x, 2);
        out[3] = HasAlpha ? sampleOf<S, Separate>(planes, samples, x, layout.alphaSample) : 255;
    }
    finishAlpha(layout, out - 4 * count, count);
}

// The most common layout: 8-bit RGBA interleaved, premultiplied or held to its alpha on the way.
void rgba8(const Layout& layout, const std::uint8_t* const* planes, std::size_t count,
           std::uint8_t* out) {
    if (layout.alpha == Layout::Alpha::unassociated)
        premultiplyInto(planes[0], out, count);
    else
        clampedInto(planes[0], out, count);
}

// CMYK inks on white paper, the extra samples (if any) left aside; opaque.
template <Stored S, bool Separate>
void cmyk(const Layout& layout, const std::uint8_t* const* planes, std::size_t count,
          std::uint8_t* out) {
    const int samples = layout.samples;
    for (std::size_t x = 0; x < count; ++x, out += 4) {
        const std::uint32_t paper = 255u - sampleOf<S, Separate>(planes, samples, x, 3);
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(
                paper * (255u - sampleOf<S, Separate>(planes, samples, x, c)) / 255);
        }
        out[3] = 255;
    }
}

using Kernel = void (*)(const Layout&, const std::uint8_t* const*, std::size_t, std::uint8_t*);

template <Stored S, bool Separate>
Kernel pickWhole(const Layout& layout) {
    const bool alpha = layout.alpha != Layout::Alpha::none;
    switch (layout.model) {
        case Layout::Model::grey:
            if (layout.minIsWhite) {
                return alpha ? &greyWhole<S, Separate, true, true>
                             : &greyWhole<S, Separate, true, false>;
            }
            return alpha ? &greyWhole<S, Separate, false, true>
                         : &greyWhole<S, Separate, false, false>;
        case Layout::Model::rgb:
            if (S == Stored::u8 && !Separate && alpha && layout.samples == 4 &&
                layout.alphaSample == 3)
                return &rgba8;
            return alpha ? &rgb<S, Separate, true> : &rgb<S, Separate, false>;
        case Layout::Model::cmyk:
            if constexpr (S == Stored::u8 || S == Stored::u16)
                return &cmyk<S, Separate>;
            break;
        case Layout::Model::palette:
            break;
    }
    return nullptr;
}

template <Stored S>
Kernel pickSeparateOrNot(const Layout& layout) {
    return layout.separate ? pickWhole<S, true>(layout) : pickWhole<S, false>(layout);
}

Kernel pickStored(Stored stored, const Layout& layout) {
    switch (stored) {
        case Stored::u8:
            return pickSeparateOrNot<Stored::u8>(layout);
        case Stored::u16:
            return pickSeparateOrNot<Stored::u16>(layout);
        case Stored::f16:
            return pickSeparateOrNot<Stored::f16>(layout);
        case Stored::f24:
            return pickSeparateOrNot<Stored::f24>(layout);
        case Stored::f32:
            return pickSeparateOrNot<Stored::f32>(layout);
    }
    return nullptr;
}

}  // namespace

void clampColourToAlpha(std::uint8_t* rgba, std::size_t count) {
    clampedInto(rgba, rgba, count);
}

std::optional<TiffRowConverter> TiffRowConverter::forLayout(const TiffSampleLayout& layout) {
    const bool colour = layout.model == Layout::Model::rgb || layout.model == Layout::Model::cmyk;
    const int colourSamples = layout.model == Layout::Model::rgb    ? 3
                              : layout.model == Layout::Model::cmyk ? 4
                                                                    : 1;
    if (layout.samples < colourSamples || layout.samples > 0xFFFF)
        return std::nullopt;
    if (layout.alpha != Layout::Alpha::none &&
        (layout.alphaSample < colourSamples || layout.alphaSample >= layout.samples))
        return std::nullopt;
    if (layout.floating) {
        // Grey or RGB, of 16, 24 or 32 bits.
        if ((layout.model != Layout::Model::grey && layout.model != Layout::Model::rgb) ||
            (layout.bits != 16 && layout.bits != 24 && layout.bits != 32))
            return std::nullopt;
    } else if (layout.bits < 8) {
        // Packed samples: grey or palette indices alone.
        if (colour || layout.samples != 1 || layout.alpha != Layout::Alpha::none ||
            (layout.bits != 1 && layout.bits != 2 && layout.bits != 4))
            return std::nullopt;
    } else if (layout.bits != 8 && layout.bits != 16) {
        return std::nullopt;
    }
    Kernel kernel = nullptr;
    if (layout.model == Layout::Model::palette) {
        if (layout.samples != 1 || layout.alpha != Layout::Alpha::none)
            return std::nullopt;
        kernel = layout.bits == 1   ? &paletteIndexed<1>
                 : layout.bits == 2 ? &paletteIndexed<2>
                 : layout.bits == 4 ? &paletteIndexed<4>
                 : layout.bits == 8 ? &paletteIndexed<8>
                                    : nullptr;
    } else if (layout.bits < 8) {
        const bool white = layout.minIsWhite;
        kernel = layout.bits == 1   ? (white ? &greyPacked<1, true> : &greyPacked<1, false>)
                 : layout.bits == 2 ? (white ? &greyPacked<2, true> : &greyPacked<2, false>)
                                    : (white ? &greyPacked<4, true> : &greyPacked<4, false>);
    } else {
        const Stored stored = !layout.floating    ? (layout.bits == 8 ? Stored::u8 : Stored::u16)
                              : layout.bits == 16 ? Stored::f16
                              : layout.bits == 24 ? Stored::f24
                                                  : Stored::f32;
        kernel = pickStored(stored, layout);
    }
    if (!kernel)
        return std::nullopt;
    return TiffRowConverter(layout, kernel);
}

}  // namespace velvik::fileio
