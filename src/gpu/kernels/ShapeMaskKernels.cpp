#include "gpu/kernels/ShapeMaskKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/Device.h"
#include "gpu/KernelRecords.h"
#include "gpu/PixelRows.h"
#include "gpu/kernels/FeatherProfile.h"
#include "gpu/kernels/GeometryKernelSupport.h"
#include "gpu/kernels/MaskRows.h"
#include "gpu/kernels/VectorClones.h"

namespace velvik::gpu::kernels {
namespace {

std::byte* maskPixel(Texture& mask, std::int64_t x, std::int64_t y) {
    return mask.deviceRow(y) + 2 * static_cast<std::size_t>(x);
}

// Zeros are written only where the mask does not hold them already: most of a mask around a
// shape usually does.
void fillMaskSpan(Texture& mask, std::int64_t y, std::int64_t x0, std::int64_t x1,
                  std::uint16_t value) {
    if (x0 >= x1)
        return;
    const auto count = static_cast<std::size_t>(x1 - x0);
    if (value == kHalfZero)
        clearMaskRow(maskPixel(mask, x0, y), count);
    else
        fillMaskRow(maskPixel(mask, x0, y), count, value);
}

void zeroBlock(Texture& mask, const PixelBlock& block) {
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        fillMaskSpan(mask, y, block.x0, block.x1, kHalfZero);
    }
}

// ---- rectangle ----

void hardRectangle(Texture& mask, const PixelBlock& block, const RectangleMaskRecord& rect) {
    const std::int64_t left = rect.x;
    const std::int64_t right = left + rect.width;
    const std::int64_t top = rect.y;
    const std::int64_t bottom = top + rect.height;
    const std::int64_t in0 = std::clamp(left, block.x0, block.x1);
    const std::int64_t in1 = std::clamp(right, in0, block.x1);
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        if (y < top || y >= bottom || in0 == in1) {
            fillMaskSpan(mask, y, block.x0, block.x1, kHalfZero);
            continue;
        }
        fillMaskSpan(mask, y, block.x0, in0, kHalfZero);
        fillMaskSpan(mask, y, in0, in1, kHalfOne);
        fillMaskSpan(mask, y, in1, block.x1, kHalfZero);
    }
}

// Distance of the pixel centre c inside the interval [lo, hi) along one axis (negative
// outside), in double so that far-off u32 edges keep their precision.
float insideDistance(std::int64_t pixel, double lo, double hi) {
    const double c = static_cast<double>(pixel) + 0.5;
    return static_cast<float>(std::min(c - lo, hi - c));
}

void softRectangle(Texture& mask, const PixelBlock& block, const RectangleMaskRecord& rect,
                   float feather) {
    const double left = rect.x;
    const double right = left + rect.width;
    const double top = rect.y;
    const double bottom = top + rect.height;
    std::array<float, kRowChunkPixels> columnCoverage;
    std::array<float, kRowChunkPixels> values;
    for (std::int64_t cx = block.x0; cx < block.x1; cx += kRowChunkPixels) {
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, block.x1 - cx));
        for (std::size_t k = 0; k < n; ++k) {
            columnCoverage[k] = featherProfile(
                insideDistance(cx + static_cast<std::int64_t>(k), left, right), feather);
        }
        for (std::int64_t y = block.y0; y < block.y1; ++y) {
            const float rowCoverage = featherProfile(insideDistance(y, top, bottom), feather);
            if (rowCoverage == 0.0f) {
                fillMaskRow(maskPixel(mask, cx, y), n, kHalfZero);
                continue;
            }
            for (std::size_t k = 0; k < n; ++k)
                values[k] = columnCoverage[k] * rowCoverage;
            storeMaskRow(values.data(), n, maskPixel(mask, cx, y));
        }
    }
}

// ---- ellipse ----

struct Ellipse {
    float cx, cy, rx, ry, feather;
};

// Coverage of the pixels x0 <= x < x0 + n of row y, written to out. Whole rows of a feathered
// ellipse cost a square root or two per pixel, so the loops are kept free of anything that
// stops them vectorising: columns go through 32 bits (exact, a mask is far narrower) on the
// way to float, and this file is built without errno for the square roots.
VELVIK_VECTOR_CLONES void ellipseRow(const Ellipse& e, std::int64_t y, std::int64_t x0,
                                     std::size_t n, float* out) {
    // Locals, so that the stores to out cannot be taken for changes of the ellipse.
    const float cx = e.cx, rx = e.rx, ry = e.ry, feather = e.feather;
    const float ny = (static_cast<float>(y) + 0.5f - e.cy) / ry;
    const float qy = ny * ny;
    const auto first = static_cast<std::int32_t>(x0);
    if (feather == 0.0f) {
        for (std::size_t k = 0; k < n; ++k) {
            const float column = static_cast<float>(first + static_cast<std::int32_t>(k));
            const float nx = (column + 0.5f - cx) / rx;
            out[k] = nx * nx + qy <= 1.0f ? 1.0f : 0.0f;
        }
        return;
    }
    // Distance to the outline estimated as f / |grad f| with f = sqrt(q) - 1, which is
    // exact for a circle: (sqrt(q) - 1) sqrt(q) / |(nx / rx, ny / ry)|.
    const float gy = ny / ry;
    const float deepInside = std::min(rx, ry);
    for (std::size_t k = 0; k < n; ++k) {
        const float column = static_cast<float>(first + static_cast<std::int32_t>(k));
        const float nx = (column + 0.5f - cx) / rx;
        const float gx = nx / rx;
        const float q = nx * nx + qy;
        const float g = std::sqrt(gx * gx + gy * gy);
        const float root = std::sqrt(q);
        const float outside = g > 1.0e-12f ? (root - 1.0f) * root / g : -deepInside;
        out[k] = featherProfile(-outside, feather);
    }
}

// The columns of one row whose coverage the per-pixel work must compute: before begin and
// from end on the coverage is exactly 0, and from innerBegin to innerEnd exactly 1, so those
// are filled. The bounds follow from the distance estimate: with m the smaller radius, its
// gradient's length is at most sqrt(q) / m, so a pixel centre d pixels beyond the ellipse's
// bounding columns is at least d m / rx outside, and one where sqrt(q) <= 1 - k / m is at
// least k inside. Two pixels of slack on each bound absorb the rounding of the float
// arithmetic, which stays far below that for the coordinates the bounds are used at (up to
// kSpanLimit); beyond them every column is computed.
struct EllipseSpans {
    std::int64_t begin, innerBegin, innerEnd, end;
};
constexpr double kSpanSlack = 2.0;
constexpr double kSpanLimit = 1.0e6;

EllipseSpans ellipseSpans(const Ellipse& e, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    const EllipseSpans everything{x0, x0, x0, x1};
    const double cx = e.cx, rx = e.rx, ry = e.ry, feather = e.feather;
    if (std::fabs(cx) > kSpanLimit || std::fabs(static_cast<double>(e.cy)) > kSpanLimit ||
        rx > kSpanLimit || ry > kSpanLimit)
        return everything;
    const double m = std::min(rx, ry);
    const auto clampColumn = [&](double x) {
        return static_cast<std::int64_t>(
            std::clamp(x, static_cast<double>(x0), static_cast<double>(x1)));
    };
    // Pixel centres (column + 0.5) at or beyond cx -+ outer are outside by more than the feather.
    const double outer = rx + (feather + kSpanSlack) * rx / m + kSpanSlack;
    const std::int64_t begin = clampColumn(std::floor(cx - outer - 0.5));
    const std::int64_t end = std::max(begin, clampColumn(std::ceil(cx + outer - 0.5) + 1.0));
    // Pixel centres within cx -+ inner are inside by more than the feather.
    const double ny = (static_cast<double>(y) + 0.5 - static_cast<double>(e.cy)) / ry;
    const double rootInside = 1.0 - (feather + kSpanSlack) / m;
    const double room = rootInside * rootInside - ny * ny;
    if (rootInside <= 0.0 || room <= 0.0)
        return {begin, begin, begin, end};
    const double inner = rx * std::sqrt(room) - kSpanSlack;
    if (inner <= 0.0)
        return {begin, begin, begin, end};
    const std::int64_t innerBegin =
        std::clamp(clampColumn(std::ceil(cx - inner - 0.5)), begin, end);
    const std::int64_t innerEnd =
        std::clamp(clampColumn(std::floor(cx + inner - 0.5) + 1.0), innerBegin, end);
    return {begin, innerBegin, innerEnd, end};
}

// ---- polygon ----

struct PolygonPointF {
    float x, y;
};

// Rows are filled in windows of at most this many pixels, with one parity byte each.
constexpr std::int64_t kPolygonWindow = kMaxTextureDimension;

// Even-odd fill by pixel centres: the row's centre line crosses the edges at sorted columns,
// and the parity flips at the first pixel right of each crossing (two flips at one pixel
// cancel), so the runs between flips are filled whole with 0 or 1. crossings is scratch.
void polygonRow(Texture& mask, std::int64_t y, std::int64_t x0, std::int64_t x1,
                const std::byte* points, std::uint32_t count,
                std::vector<std::int64_t>& crossings) {
    const double yc = static_cast<double>(y) + 0.5;
    for (std::int64_t w0 = x0; w0 < x1; w0 += kPolygonWindow) {
        const std::int64_t w1 = std::min(x1, w0 + kPolygonWindow);
        crossings.clear();
        std::uint8_t running = 0;
        PolygonPointF p = loadAs<PolygonPointF>(points + 8 * (count - 1));
        for (std::uint32_t i = 0; i < count; ++i) {
            const PolygonPointF q = loadAs<PolygonPointF>(points + 8 * std::size_t{i});
            // Half-open in y, so a vertex on the centre line is counted once.
            if ((p.y <= yc) != (q.y <= yc)) {
                const double t = (yc - p.y) / (static_cast<double>(q.y) - p.y);
                double xc = p.x + t * (static_cast<double>(q.x) - p.x);
                xc = std::clamp(xc, static_cast<double>(w0) - 2.0, static_cast<double>(w1) + 2.0);
                // The first pixel whose centre lies right of the crossing.
                const auto k = static_cast<std::int64_t>(std::floor(xc - 0.5)) + 1;
                if (k <= w0) {
                    running ^= 1u;
                } else if (k < w1) {
                    crossings.push_back(k);
                }
            }
            p = q;
        }
        std::sort(crossings.begin(), crossings.end());
        std::int64_t runStart = w0;
        for (const std::int64_t k : crossings) {
            fillMaskSpan(mask, y, runStart, k, running ? kHalfOne : kHalfZero);
            running ^= 1u;
            runStart = k;
        }
        fillMaskSpan(mask, y, runStart, w1, running ? kHalfOne : kHalfZero);
    }
}

bool allFinite(const std::byte* points, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const PolygonPointF p = loadAs<PolygonPointF>(points + 8 * std::size_t{i});
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    return true;
}

}  // namespace

void fillRectMask(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *args.textures[0];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    const auto rect = args.record<RectangleMaskRecord>(0);
    const float feather = sanitizedFeather(rect.featherRadius);
    if (feather == 0.0f) {
        hardRectangle(mask, block, rect);
    } else {
        softRectangle(mask, block, rect, feather);
    }
}

bool validateFillRectMask(const KernelArgs& args) {
    return isMaskTexture(boundTexture(args, 0)) && recordBound<RectangleMaskRecord>(args, 0);
}

void fillEllipseMask(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *args.textures[0];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    const auto record = args.record<EllipseMaskRecord>(0);
    const Ellipse e{record.centerX, record.centerY, record.radiusX, record.radiusY,
                    sanitizedFeather(record.featherRadius)};
    const bool usable = std::isfinite(e.cx) && std::isfinite(e.cy) && std::isfinite(e.rx) &&
                        std::isfinite(e.ry) && e.rx > 0.0f && e.ry > 0.0f;
    if (!usable) {
        zeroBlock(mask, block);
        return;
    }
    const float reach = e.ry + e.feather;
    std::array<float, kRowChunkPixels> values;
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        if (std::fabs(static_cast<float>(y) + 0.5f - e.cy) > reach) {
            fillMaskSpan(mask, y, block.x0, block.x1, kHalfZero);
            continue;
        }
        const auto computeColumns = [&](std::int64_t x0, std::int64_t x1) {
            for (std::int64_t cx = x0; cx < x1; cx += kRowChunkPixels) {
                const auto n =
                    static_cast<std::size_t>(std::min<std::int64_t>(kRowChunkPixels, x1 - cx));
                ellipseRow(e, y, cx, n, values.data());
                storeMaskRow(values.data(), n, maskPixel(mask, cx, y));
            }
        };
        // Only the columns near the outline cost the per-pixel work.
        const EllipseSpans spans = ellipseSpans(e, y, block.x0, block.x1);
        fillMaskSpan(mask, y, block.x0, spans.begin, kHalfZero);
        computeColumns(spans.begin, spans.innerBegin);
        fillMaskSpan(mask, y, spans.innerBegin, spans.innerEnd, kHalfOne);
        computeColumns(spans.innerEnd, spans.end);
        fillMaskSpan(mask, y, spans.end, block.x1, kHalfZero);
    }
}

bool validateFillEllipseMask(const KernelArgs& args) {
    return isMaskTexture(boundTexture(args, 0)) && recordBound<EllipseMaskRecord>(args, 0);
}

void fillPolygonMask(const KernelArgs& args, const GridRange& range) {
    Texture& mask = *args.textures[0];
    const PixelBlock block = clipToTexture(range, mask);
    if (block.empty())
        return;
    const std::uint32_t count = args.record<PolygonCountRecord>(1).pointCount;
    const std::byte* points = args.buffers[0].data();
    if (count < 3 || !allFinite(points, count)) {
        zeroBlock(mask, block);
        return;
    }
    std::vector<std::int64_t> crossings;
    crossings.reserve(64);
    for (std::int64_t y = block.y0; y < block.y1; ++y) {
        polygonRow(mask, y, block.x0, block.x1, points, count, crossings);
    }
}

bool validateFillPolygonMask(const KernelArgs& args) {
    if (!isMaskTexture(boundTexture(args, 0)) || !recordBound<PolygonCountRecord>(args, 1)) {
        return false;
    }
    const std::uint64_t count = args.record<PolygonCountRecord>(1).pointCount;
    const BufferBinding& points = args.buffers[0];
    if (count == 0)
        return true;
    return points.bound() && points.length() / 8 >= count;
}

}  // namespace velvik::gpu::kernels
