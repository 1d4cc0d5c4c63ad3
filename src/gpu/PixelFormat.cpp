/*
 * Answers size and channel questions about a pixel format with plain switches, and uses the size
 * switch as the list of known formats when a raw number has to be checked.
 */
#include "gpu/PixelFormat.h"

namespace velvik::gpu {

std::size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::R16Float:
            return 2;
        case PixelFormat::RG8Unorm:
            return 2;
        case PixelFormat::RG16Unorm:
            return 4;
        case PixelFormat::RGBA8Unorm:
            return 4;
        case PixelFormat::BGRA8Unorm:
            return 4;
        case PixelFormat::RGBA16Float:
            return 8;
        case PixelFormat::RGBA32Float:
            return 16;
        case PixelFormat::Invalid:
            break;
    }
    // Also reached by a number cast to the enum that names no format, which pixelFormatFromRaw
    // relies on: 26 gives 0 here and so becomes Invalid, while 25 gives 2 and stays R16Float.
    return 0;
}

int channelCount(PixelFormat format) {
    switch (format) {
        case PixelFormat::R16Float:
            return 1;
        case PixelFormat::RG8Unorm:
        case PixelFormat::RG16Unorm:
            return 2;
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
        case PixelFormat::RGBA16Float:
        case PixelFormat::RGBA32Float:
            return 4;
        case PixelFormat::Invalid:
            break;
    }
    return 0;
}

PixelFormat pixelFormatFromRaw(std::uint32_t raw) {
    const auto format = static_cast<PixelFormat>(raw);
    return bytesPerPixel(format) != 0 ? format : PixelFormat::Invalid;
}

}  // namespace velvik::gpu
