/*
 * Turns raw integers into mode cases, refusing unknown ones, and picks texture formats; the
 * display format is the layer format of the same-depth RGB mode.
 */
#include "gpu/ColorModes.h"

namespace velvik {

std::optional<ColorMode> colorModeFromRaw(std::int64_t raw) {
    // Checked on the full 64 bits before narrowing, so 4294967296 is refused instead of becoming
    // 0.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ColorMode>(raw);
}

std::optional<BlendMode> blendModeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 7)
        return std::nullopt;
    return static_cast<BlendMode>(raw);
}

gpu::PixelFormat layerPixelFormat(ColorMode mode) {
    switch (mode) {
        case ColorMode::grayscale8:
            return gpu::PixelFormat::RG8Unorm;
        case ColorMode::grayscale16:
            return gpu::PixelFormat::RG16Unorm;
        case ColorMode::rgb8:
            return gpu::PixelFormat::RGBA8Unorm;
        case ColorMode::rgb16:
            return gpu::PixelFormat::RGBA16Float;
    }
    return gpu::PixelFormat::Invalid;
}

gpu::PixelFormat displayPixelFormat(ColorMode mode) {
    return layerPixelFormat(rgbModeOfSameDepth(mode));
}

}  // namespace velvik
