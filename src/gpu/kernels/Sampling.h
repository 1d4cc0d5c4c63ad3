#pragma once

// Texel fetches for kernels and render functions that read a texture at computed positions
// (scaling, rotation, free transform, the canvas view). Positions are continuous pixel
// coordinates: texel (i, j) covers [i, i + 1) x [j, j + 1), its centre is (i + 0.5, j + 0.5).
//
// A fetcher is specialised for one pixel format and one address mode, so the format is
// decided once per row span (visitPixelFormat) and never per texel. Texels read as four
// floats exactly as loadRowFloat4 gives them: R16Float (v, 0, 0, 1), the RG formats
// (c0, c1, 0, 1), RGBA and BGRA formats (r, g, b, a). A texel outside the texture reads as
// (0, 0, 0, 0) with ClampToZero and as the nearest edge texel with ClampToEdge. A NaN
// position reads as (0, 0, 0, 0) in either mode.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gpu/Half.h"
#include "gpu/Library.h"
#include "gpu/PixelFormat.h"
#include "gpu/Texture.h"

namespace velvik::gpu {

// One texel of format F at p converted to four floats at out.
template <PixelFormat F>
struct TexelFormat;

template <>
struct TexelFormat<PixelFormat::R16Float> {
    static constexpr std::size_t kBytes = 2;
    static void load(const std::byte* p, float* out) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        out[0] = halfToFloat(v);
        out[1] = 0.0f;
        out[2] = 0.0f;
        out[3] = 1.0f;
    }
};

template <>
struct TexelFormat<PixelFormat::RG8Unorm> {
    static constexpr std::size_t kBytes = 2;
    static void load(const std::byte* p, float* out) {
        out[0] = static_cast<float>(std::to_integer<std::uint8_t>(p[0])) * (1.0f / 255.0f);
        out[1] = static_cast<float>(std::to_integer<std::uint8_t>(p[1])) * (1.0f / 255.0f);
        out[2] = 0.0f;
        out[3] = 1.0f;
    }
};

template <>
struct TexelFormat<PixelFormat::RG16Unorm> {
    static constexpr std::size_t kBytes = 4;
    static void load(const std::byte* p, float* out) {
        std::uint16_t v[2];
        std::memcpy(v, p, 4);
        out[0] = static_cast<float>(v[0]) * (1.0f / 65535.0f);
        out[1] = static_cast<float>(v[1]) * (1.0f / 65535.0f);
        out[2] = 0.0f;
        out[3] = 1.0f;
    }
};

template <>
struct TexelFormat<PixelFormat::RGBA8Unorm> {
    static constexpr std::size_t kBytes = 4;
    static void load(const std::byte* p, float* out) {
        for (int c = 0; c < 4; ++c) {
            out[c] = static_cast<float>(std::to_integer<std::uint8_t>(p[c])) * (1.0f / 255.0f);
        }
    }
};

template <>
struct TexelFormat<PixelFormat::BGRA8Unorm> {
    static constexpr std::size_t kBytes = 4;
    static void load(const std::byte* p, float* out) {
        constexpr float k = 1.0f / 255.0f;
        out[0] = static_cast<float>(std::to_integer<std::uint8_t>(p[2])) * k;
        out[1] = static_cast<float>(std::to_integer<std::uint8_t>(p[1])) * k;
        out[2] = static_cast<float>(std::to_integer<std::uint8_t>(p[0])) * k;
        out[3] = static_cast<float>(std::to_integer<std::uint8_t>(p[3])) * k;
    }
};

template <>
struct TexelFormat<PixelFormat::RGBA16Float> {
    static constexpr std::size_t kBytes = 8;
    static void load(const std::byte* p, float* out) {
        std::uint16_t v[4];
        std::memcpy(v, p, 8);
        for (int c = 0; c < 4; ++c)
            out[c] = halfToFloat(v[c]);
    }
};

template <>
struct TexelFormat<PixelFormat::RGBA32Float> {
    static constexpr std::size_t kBytes = 16;
    static void load(const std::byte* p, float* out) { std::memcpy(out, p, 16); }
};

// Calls fn(std::integral_constant<PixelFormat, F>{}) for format; returns false (and calls
// nothing) for Invalid.
template <class Fn>
bool visitPixelFormat(PixelFormat format, Fn&& fn) {
    using F = PixelFormat;
    switch (format) {
        case F::R16Float:
            fn(std::integral_constant<F, F::R16Float>{});
            return true;
        case F::RG8Unorm:
            fn(std::integral_constant<F, F::RG8Unorm>{});
            return true;
        case F::RG16Unorm:
            fn(std::integral_constant<F, F::RG16Unorm>{});
            return true;
        case F::RGBA8Unorm:
            fn(std::integral_constant<F, F::RGBA8Unorm>{});
            return true;
        case F::BGRA8Unorm:
            fn(std::integral_constant<F, F::BGRA8Unorm>{});
            return true;
        case F::RGBA16Float:
            fn(std::integral_constant<F, F::RGBA16Float>{});
            return true;
        case F::RGBA32Float:
            fn(std::integral_constant<F, F::RGBA32Float>{});
            return true;
        case F::Invalid:
            break;
    }
    return false;
}

// Reads texels of one texture (format F, which must be the texture's) with address mode M.
// Holds a pointer to the texture's memory: the texture must outlive the fetcher.
template <PixelFormat F, SamplerAddressMode M>
class TexelFetcher {
public:
    explicit TexelFetcher(const Texture& texture)
        : data_(texture.deviceData()),
          width_(texture.width()),
          height_(texture.height()),
          bytesPerRow_(texture.bytesPerRow()) {}

    // Texel (i, j).
    void texel(std::int64_t i, std::int64_t j, float* out) const {
        if constexpr (M == SamplerAddressMode::ClampToZero) {
            if (i < 0 || j < 0 || i >= width_ || j >= height_) {
                zero(out);
                return;
            }
        } else {
            i = i < 0 ? 0 : (i >= width_ ? width_ - 1 : i);
            j = j < 0 ? 0 : (j >= height_ ? height_ - 1 : j);
        }
        TexelFormat<F>::load(address(i, j), out);
    }

    // The texel whose area contains (u, v).
    void nearest(float u, float v, float* out) const {
        if (!limit(u, width_) || !limit(v, height_)) {
            zero(out);
            return;
        }
        texel(static_cast<std::int64_t>(std::floor(u)), static_cast<std::int64_t>(std::floor(v)),
              out);
    }

    // Bilinear blend of the four texels whose centres surround (u, v).
    void bilinear(float u, float v, float* out) const {
        if (!limit(u, width_) || !limit(v, height_)) {
            zero(out);
            return;
        }
        const float x = u - 0.5f;
        const float y = v - 0.5f;
        const float fx = std::floor(x);
        const float fy = std::floor(y);
        const float tx = x - fx;
        const float ty = y - fy;
        const auto i = static_cast<std::int64_t>(fx);
        const auto j = static_cast<std::int64_t>(fy);
        float t00[4], t10[4], t01[4], t11[4];
        texel(i, j, t00);
        texel(i + 1, j, t10);
        texel(i, j + 1, t01);
        texel(i + 1, j + 1, t11);
        for (int c = 0; c < 4; ++c) {
            const float top = t00[c] + (t10[c] - t00[c]) * tx;
            const float bottom = t01[c] + (t11[c] - t01[c]) * tx;
            out[c] = top + (bottom - top) * ty;
        }
    }

    // The bytes of texel (i, j), which must lie inside the texture.
    const std::byte* address(std::int64_t i, std::int64_t j) const {
        return data_ + static_cast<std::size_t>(j) * bytesPerRow_ +
               static_cast<std::size_t>(i) * TexelFormat<F>::kBytes;
    }

private:
    static void zero(float* out) { out[0] = out[1] = out[2] = out[3] = 0.0f; }

    // Brings a coordinate into a range where conversion to an integer is defined, without
    // changing what it reads: with ClampToZero anything beyond one texel outside reads zero,
    // with ClampToEdge anything beyond the edge reads the edge. False for NaN, or for a
    // coordinate wholly outside with ClampToZero.
    static bool limit(float& coordinate, std::int64_t size) {
        const float hi = static_cast<float>(size) + 1.0f;
        if constexpr (M == SamplerAddressMode::ClampToZero) {
            return coordinate > -1.0f && coordinate < hi;
        } else {
            if (std::isnan(coordinate))
                return false;
            coordinate = coordinate < -1.0f ? -1.0f : (coordinate > hi ? hi : coordinate);
            return true;
        }
    }

    const std::byte* data_;
    std::int64_t width_;
    std::int64_t height_;
    std::size_t bytesPerRow_;
};

}  // namespace velvik::gpu
