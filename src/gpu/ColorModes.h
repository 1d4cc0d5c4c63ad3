#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gpu/PixelFormat.h"

namespace velvik {

// A document's colour mode. Raw values are stored in files and passed to kernels.
enum class ColorMode : std::int32_t { grayscale8 = 0, grayscale16 = 1, rgb8 = 2, rgb16 = 3 };

// Blend modes of layers and folders. Raw values are stored in files and passed to kernels.
enum class BlendMode : std::int32_t {
    normal = 0,
    multiply = 1,
    screen = 2,
    overlay = 3,
    darken = 4,
    lighten = 5,
    difference = 6,
    exclusion = 7,
};

inline constexpr std::array<ColorMode, 4> kAllColorModes = {
    ColorMode::grayscale8, ColorMode::grayscale16, ColorMode::rgb8, ColorMode::rgb16};
inline constexpr std::array<BlendMode, 8> kAllBlendModes = {
    BlendMode::normal, BlendMode::multiply, BlendMode::screen,     BlendMode::overlay,
    BlendMode::darken, BlendMode::lighten,  BlendMode::difference, BlendMode::exclusion};

// Raw value to case; none for any value that names no case.
std::optional<ColorMode> colorModeFromRaw(std::int64_t raw);
std::optional<BlendMode> blendModeFromRaw(std::int64_t raw);

constexpr std::int32_t rawValue(ColorMode mode) {
    return static_cast<std::int32_t>(mode);
}
constexpr std::int32_t rawValue(BlendMode mode) {
    return static_cast<std::int32_t>(mode);
}

// 16-bit modes are those whose raw value has bit 0 set.
constexpr bool is16Bit(ColorMode mode) {
    return (rawValue(mode) & 1) != 0;
}
constexpr bool isGrayscale(ColorMode mode) {
    return mode == ColorMode::grayscale8 || mode == ColorMode::grayscale16;
}
// The RGB mode of the same depth: it describes display textures, folder temporaries and the
// magic wand's sample copy, which are RGBA in every mode.
constexpr ColorMode rgbModeOfSameDepth(ColorMode mode) {
    return is16Bit(mode) ? ColorMode::rgb16 : ColorMode::rgb8;
}

// Format of layer textures: RG8 / RG16 unorm for grey, RGBA8 unorm / RGBA16 float for RGB.
gpu::PixelFormat layerPixelFormat(ColorMode mode);
// Format of the composited, checkerboard and other display textures.
gpu::PixelFormat displayPixelFormat(ColorMode mode);

}  // namespace velvik
