#pragma once

// Assorted premultiplied pixels, as a photograph with soft-edged parts might hold: three pixels
// in four opaque, the rest at any alpha, colours anywhere up to alpha (or, opaque, every pixel
// opaque, as a photograph itself). The same seed gives the same pixels in every benchmark.

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/Half.h"
#include "gpu/PixelFormat.h"
#include "gpu/Texture.h"

namespace velvik::bench {

class VariedPixels {
public:
    explicit VariedPixels(bool opaque, std::uint32_t seed = 12345)
        : opaque_(opaque), state_(seed) {}

    // Writes count pixels of format (RGBA8Unorm or RGBA16Float) at pixels, continuing the
    // sequence.
    void write(gpu::PixelFormat format, std::byte* pixels, std::int64_t count) {
        const std::size_t pixelBytes = gpu::bytesPerPixel(format);
        for (std::int64_t x = 0; x < count; ++x) {
            const float a =
                opaque_ || next() % 4 != 0 ? 1.0f : static_cast<float>(next() % 256) / 255;
            float rgba[4];
            for (int c = 0; c < 3; ++c)
                rgba[c] = a * static_cast<float>(next() % 1024) / 1023;
            rgba[3] = a;
            std::byte* pixel = pixels + static_cast<std::size_t>(x) * pixelBytes;
            for (int c = 0; c < 4; ++c) {
                if (format == gpu::PixelFormat::RGBA8Unorm) {
                    pixel[c] = static_cast<std::byte>(rgba[c] * 255 + 0.5f);
                } else {
                    const std::uint16_t h = gpu::floatToHalf(rgba[c]);
                    std::memcpy(pixel + 2 * c, &h, 2);
                }
            }
        }
    }

private:
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

    bool opaque_;
    std::uint32_t state_;
};

// Fills a texture (RGBA8Unorm or RGBA16Float) with VariedPixels: a few dozen different rows
// repeat down it, which is enough to defeat any shortcut for uniform runs and quick to write
// even on the largest canvas.
inline void writeVariedRows(gpu::Texture& texture, bool opaque, std::uint32_t seed = 12345) {
    constexpr std::int64_t kRows = 61;
    const std::int64_t rows = std::min(kRows, texture.height());
    VariedPixels pixels(opaque, seed);
    for (std::int64_t y = 0; y < rows; ++y)
        pixels.write(texture.pixelFormat(), texture.deviceRow(y), texture.width());
    tbb::parallel_for(rows, texture.height(), [&](std::int64_t y) {
        std::memcpy(texture.deviceRow(y), texture.deviceRow(y % rows), texture.bytesPerRow());
    });
}

}  // namespace velvik::bench
