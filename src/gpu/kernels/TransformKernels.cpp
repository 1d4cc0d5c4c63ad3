#include "gpu/kernels/TransformKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/Sampling.h"

namespace velvik::gpu::kernels {
namespace {

// Source position of a destination pixel centre (px, py): (a px + c py + tx, b px + d py + ty).
struct SourceMap {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// Destination pixels whose centres lie in [left, right) x [top, bottom) are sampled, the
// others become 0.
struct SampledArea {
    double left = -1.0e300, top = -1.0e300, right = 1.0e300, bottom = 1.0e300;
};

void zeroBytes(Texture& texture, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (x0 >= x1)
        return;
    const std::size_t bpp = texture.bytesPerPixel();
    std::memset(texture.deviceRow(y) + static_cast<std::size_t>(x0) * bpp, 0,
                static_cast<std::size_t>(x1 - x0) * bpp);
}

// A source coordinate as the fetcher takes it; values far beyond any texture are brought
// in first so the conversion to float is defined (they read as 0 all the same).
float toPosition(double v) {
    return static_cast<float>(std::clamp(v, -1.0e9, 1.0e9));
}

// First index whose centre i + 0.5 is at or beyond edge, limited to [lo, hi].
std::int64_t firstCentreAtOrAfter(double edge, std::int64_t lo, std::int64_t hi) {
    const double i =
        std::ceil(std::clamp(edge - 0.5, static_cast<double>(lo), static_cast<double>(hi)));
    return static_cast<std::int64_t>(i);
}

// How many bilinear taps a destination pixel averages along each of its axes: one down to
// half size (a 1:1 map copies exactly, enlargements stay sharp, and one bilinear tap, two
// source pixels wide, still covers the footprint), else enough that neighbouring taps are
// at most two source pixels apart, so stronger reductions do not alias. Capped to bound the
// cost of extreme reductions.
struct TapGrid {
    int x = 1;
    int y = 1;
};

constexpr int kMaxTapsPerAxis = 8;

TapGrid tapGrid(const SourceMap& map) {
    const auto taps = [](double footprint) {
        return static_cast<int>(std::clamp(std::ceil(footprint / 2 - 1.0e-6), 1.0,
                                           static_cast<double>(kMaxTapsPerAxis)));
    };
    return {taps(std::hypot(map.a, map.b)), taps(std::hypot(map.c, map.d))};
}

// The mean of taps.x x taps.y bilinear samples spread evenly over the destination pixel
// centred on (px, py) (premultiplied values, so a plain mean is right).
template <typename Fetcher>
void averageTaps(const Fetcher& fetch, const SourceMap& map, const TapGrid& taps, double px,
                 double py, float* out) {
    float sum[4] = {0, 0, 0, 0};
    float tap[4];
    for (int j = 0; j < taps.y; ++j) {
        const double y = py + (j + 0.5) / taps.y - 0.5;
        for (int i = 0; i < taps.x; ++i) {
            const double x = px + (i + 0.5) / taps.x - 0.5;
            fetch.bilinear(toPosition(map.a * x + map.c * y + map.tx),
                           toPosition(map.b * x + map.d * y + map.ty), tap);
            for (int c = 0; c < 4; ++c)
                sum[c] += tap[c];
        }
    }
    const float scale = 1.0f / static_cast<float>(taps.x * taps.y);
    for (int c = 0; c < 4; ++c)
        out[c] = sum[c] * scale;
}

template <PixelFormat F>
void sampleBlock(const Texture& source, Texture& destination, const PixelBlock& block,
                 const SourceMap& map, const SampledArea& area) {
    const TexelFetcher<F, SamplerAddressMode::ClampToZero> fetch(source);
    const TapGrid taps = tapGrid(map);
    const std::size_t bpp = destination.bytesPerPixel();
    const std::int64_t in0 = firstCentreAtOrAfter(area.left, block.x0, block.x1);
    const std::int64_t in1 = std::max(in0, firstCentreAtOrAfter(area.right, block.x0, block.x1));
    std::array<float, 4 * kRowChunkPixels> pixels;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        if (py < area.top || py >= area.bottom || in0 == in1) {
            zeroBytes(destination, y, block.x0, block.x1);
            continue;
        }
        zeroBytes(destination, y, block.x0, in0);
        const double rowU = map.c * py + map.tx;
        const double rowV = map.d * py + map.ty;
        for (std::int64_t x = in0; x < in1; x += kRowChunkPixels) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, in1 - x));
            if (taps.x == 1 && taps.y == 1) {
                for (std::size_t k = 0; k < n; ++k) {
                    const double px = static_cast<double>(x + static_cast<std::int64_t>(k)) + 0.5;
                    fetch.bilinear(toPosition(map.a * px + rowU), toPosition(map.b * px + rowV),
                                   &pixels[4 * k]);
                }
            } else {
                for (std::size_t k = 0; k < n; ++k) {
                    const double px = static_cast<double>(x + static_cast<std::int64_t>(k)) + 0.5;
                    averageTaps(fetch, map, taps, px, py, &pixels[4 * k]);
                }
            }
            storeRowFloat4(F, pixels.data(), n,
                           destination.deviceRow(y) + static_cast<std::size_t>(x) * bpp);
        }
        zeroBytes(destination, y, in1, block.x1);
    }
}

void sample(const KernelArgs& args, const GridRange& range, const SourceMap& map,
            const SampledArea& area = {}) {
    const Texture& source = *args.textures[0];
    Texture& destination = *args.textures[1];
    const PixelBlock block = clipToTexture(range, destination);
    if (block.empty())
        return;
    visitPixelFormat(destination.pixelFormat(), [&](auto format) {
        sampleBlock<decltype(format)::value>(source, destination, block, map, area);
    });
}

bool sampleable(const KernelArgs& args) {
    const Texture* source = boundTexture(args, 0);
    const Texture* destination = boundTexture(args, 1);
    return source != nullptr && destination != nullptr && source != destination &&
           source->pixelFormat() == destination->pixelFormat();
}

bool allFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

void scaleLayerRegion(const KernelArgs& args, const GridRange& range) {
    const auto r = args.record<ScaleRecord>(0);
    const double scaleX = static_cast<double>(r.sourceWidth) / r.destinationWidth;
    const double scaleY = static_cast<double>(r.sourceHeight) / r.destinationHeight;
    SourceMap map;
    map.a = scaleX;
    map.d = scaleY;
    map.tx = r.sourceX - static_cast<double>(r.destinationX) * scaleX;
    map.ty = r.sourceY - static_cast<double>(r.destinationY) * scaleY;
    const SampledArea area{r.destinationX, r.destinationY,
                           static_cast<double>(r.destinationX) + r.destinationWidth,
                           static_cast<double>(r.destinationY) + r.destinationHeight};
    sample(args, range, map, area);
}

bool validateScaleLayerRegion(const KernelArgs& args) {
    if (!sampleable(args) || !recordBound<ScaleRecord>(args, 0))
        return false;
    const auto r = args.record<ScaleRecord>(0);
    return allFinite({r.sourceX, r.sourceY, r.sourceWidth, r.sourceHeight, r.destinationX,
                      r.destinationY, r.destinationWidth, r.destinationHeight}) &&
           r.destinationWidth > 0.0f && r.destinationHeight > 0.0f;
}

void rotateLayerPixels(const KernelArgs& args, const GridRange& range) {
    const auto r = args.record<RotateRecord>(0);
    const double cosA = std::cos(static_cast<double>(r.angle));
    const double sinA = std::sin(static_cast<double>(r.angle));
    // source = centre + R(-angle) (p - centre)
    SourceMap map;
    map.a = cosA;
    map.c = sinA;
    map.b = -sinA;
    map.d = cosA;
    map.tx = r.centerX - cosA * r.centerX - sinA * r.centerY;
    map.ty = r.centerY + sinA * r.centerX - cosA * r.centerY;
    sample(args, range, map);
}

bool validateRotateLayerPixels(const KernelArgs& args) {
    if (!sampleable(args) || !recordBound<RotateRecord>(args, 0))
        return false;
    const auto r = args.record<RotateRecord>(0);
    return allFinite({r.centerX, r.centerY, r.angle});
}

void affineTransformLayerPixels(const KernelArgs& args, const GridRange& range) {
    const auto r = args.record<AffineRecord>(0);
    sample(args, range, SourceMap{r.a, r.b, r.c, r.d, r.tx, r.ty});
}

bool validateAffineTransformLayerPixels(const KernelArgs& args) {
    if (!sampleable(args) || !recordBound<AffineRecord>(args, 0))
        return false;
    const auto r = args.record<AffineRecord>(0);
    return allFinite({r.a, r.b, r.c, r.d, r.tx, r.ty});
}

}  // namespace velvik::gpu::kernels
