#include "gpu/kernels/WandKernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/MaskRows.h"
#include "gpu/kernels/WandColorTest.h"

namespace velvik::gpu::kernels {
namespace {

// Runs match(x, y, n, flags) for every span of at most kRowChunkPixels sample pixels of the
// block, with flags[k] set when pixel x + k of row y passes the wand's colour test.
template <class Sink>
void forEachMatchSpan(const KernelArgs& args, const Texture& sample, const PixelBlock& block,
                      Sink&& sink) {
    const auto record = args.record<WandRecord>(0);
    const PixelFormat format = sample.pixelFormat();
    const std::size_t bytesPerPixel = sample.bytesPerPixel();
    std::array<float, 4 * kRowChunkPixels> pixels;
    std::array<std::uint8_t, kRowChunkPixels> flags;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const std::byte* row = sample.deviceRow(y);
        for (std::int64_t x = block.x0; x < block.x1; x += kRowChunkPixels) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, block.x1 - x));
            loadRowFloat4(format, row + static_cast<std::size_t>(x) * bytesPerPixel, n,
                          pixels.data());
            for (std::size_t k = 0; k < n; ++k) {
                flags[k] =
                    wandColorMatches(&pixels[4 * k], record.seedColor, record.tolerance) ? 1 : 0;
            }
            sink(x, y, n, flags.data());
        }
    }
}

}  // namespace

void magicWandNonContiguous(const KernelArgs& args, const GridRange& range) {
    const Texture& sample = *args.textures[0];
    Texture& mask = *args.textures[1];
    const PixelBlock block = clipToTexture(range, sample);
    if (block.empty())
        return;
    std::array<std::uint16_t, kRowChunkPixels> bits;
    forEachMatchSpan(args, sample, block,
                     [&](std::int64_t x, std::int64_t y, std::size_t n, const std::uint8_t* flags) {
                         for (std::size_t k = 0; k < n; ++k)
                             bits[k] = flags[k] ? kHalfOne : kHalfZero;
                         std::memcpy(mask.deviceRow(y) + 2 * static_cast<std::size_t>(x),
                                     bits.data(), 2 * n);
                     });
}

bool validateMagicWandNonContiguous(const KernelArgs& args) {
    const Texture* sample = boundTexture(args, 0);
    const Texture* mask = boundTexture(args, 1);
    return sample != nullptr && isMaskTexture(mask) && sameSize(*sample, *mask) &&
           recordBound<WandRecord>(args, 0);
}

void magicWandEligibility(const KernelArgs& args, const GridRange& range) {
    const Texture& sample = *args.textures[0];
    const PixelBlock block = clipToTexture(range, sample);
    if (block.empty())
        return;
    std::byte* eligibility = resultBuffer(args, 1);
    const auto width = static_cast<std::size_t>(sample.width());
    forEachMatchSpan(args, sample, block,
                     [&](std::int64_t x, std::int64_t y, std::size_t n, const std::uint8_t* flags) {
                         std::memcpy(eligibility + static_cast<std::size_t>(y) * width +
                                         static_cast<std::size_t>(x),
                                     flags, n);
                     });
}

bool validateMagicWandEligibility(const KernelArgs& args) {
    const Texture* sample = boundTexture(args, 0);
    if (sample == nullptr || !recordBound<WandRecord>(args, 0))
        return false;
    const auto pixels =
        static_cast<std::size_t>(sample->width()) * static_cast<std::size_t>(sample->height());
    return resultBufferBound(args, 1, pixels, 1);
}

void magicWandAntialias(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *args.textures[0];
    const Texture& copy = *args.textures[1];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    const std::int64_t width = copy.width();
    const std::int64_t lastRow = copy.height() - 1;
    // rows[r][e] holds the copy at column x - 1 + e of row y - 1 + r (edges repeated).
    std::array<std::array<float, kRowChunkPixels + 2>, 3> rows;
    std::array<std::array<float, kRowChunkPixels>, 3> horizontal;
    std::array<float, kRowChunkPixels> out;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        for (std::int64_t x = block.x0; x < block.x1; x += kRowChunkPixels) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, block.x1 - x));
            const std::int64_t lo = std::max<std::int64_t>(x - 1, 0);
            const std::int64_t hi =
                std::min<std::int64_t>(x + static_cast<std::int64_t>(n) + 1, width);
            for (std::size_t r = 0; r < 3; ++r) {
                const std::int64_t yy =
                    std::clamp<std::int64_t>(y - 1 + static_cast<std::int64_t>(r), 0, lastRow);
                float* line = rows[r].data();
                loadMaskRow(copy.deviceRow(yy) + 2 * static_cast<std::size_t>(lo),
                            static_cast<std::size_t>(hi - lo), line + (lo - (x - 1)));
                if (x == 0)
                    line[0] = line[1];
                if (x + static_cast<std::int64_t>(n) == width)
                    line[n + 1] = line[n];
                for (std::size_t k = 0; k < n; ++k) {
                    horizontal[r][k] = line[k] + 2.0f * line[k + 1] + line[k + 2];
                }
            }
            for (std::size_t k = 0; k < n; ++k) {
                out[k] = (horizontal[0][k] + 2.0f * horizontal[1][k] + horizontal[2][k]) *
                         (1.0f / 16.0f);
            }
            storeMaskRow(out.data(), n, mask.deviceRow(y) + 2 * static_cast<std::size_t>(x));
        }
    }
}

bool validateMagicWandAntialias(const KernelArgs& args) {
    const Texture* mask = boundTexture(args, 0);
    const Texture* copy = boundTexture(args, 1);
    return isMaskTexture(mask) && isMaskTexture(copy) && sameSize(*mask, *copy);
}

}  // namespace velvik::gpu::kernels
