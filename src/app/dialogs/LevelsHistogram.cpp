#include "app/dialogs/LevelsHistogram.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "gpu/Half.h"

namespace velvik {
namespace {

constexpr double kTargetSamples = 500000;
// Samples one parallel task counts at least: enough to outweigh the task and its histogram.
constexpr std::int64_t kSamplesPerBand = 16384;

// L x 255 truncated toward zero into 0...255; NaN and negatives go to 0, 255 and above (and
// infinity) to 255, so no value outside an integer's range is ever converted.
std::size_t luminanceBin(float luminance) {
    const float scaled = luminance * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::size_t>(scaled);
}

float luminance(float red, float green, float blue) {
    return (green * 0.587f + red * 0.299f) + blue * 0.114f;
}

template <class T>
T load(const std::byte* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

struct Grey8Bin {
    static constexpr std::size_t kBytes = 2;
    std::size_t operator()(const std::byte* p) const { return std::to_integer<std::size_t>(p[0]); }
};

struct Grey16Bin {
    static constexpr std::size_t kBytes = 4;
    std::size_t operator()(const std::byte* p) const { return load<std::uint16_t>(p) >> 8; }
};

struct Rgba8Bin {
    static constexpr std::size_t kBytes = 4;
    std::size_t operator()(const std::byte* p) const {
        const auto channel = [p](int i) { return std::to_integer<int>(p[i]) / 255.0f; };
        return luminanceBin(luminance(channel(0), channel(1), channel(2)));
    }
};

struct RgbaHalfBin {
    static constexpr std::size_t kBytes = 8;
    std::size_t operator()(const std::byte* p) const {
        const auto channel = [p](int i) {
            return gpu::halfToFloat(load<std::uint16_t>(p + 2 * i));
        };
        return luminanceBin(luminance(channel(0), channel(1), channel(2)));
    }
};

// Samples of one row of Bin's format, from offset 0 every stride bytes, whole pixels only.
template <class Bin>
void countRow(const std::byte* row, std::size_t available, std::size_t stride,
              LevelsHistogram& histogram) {
    const Bin bin;
    const std::size_t end = available - available % Bin::kBytes;
    for (std::size_t offset = 0; offset < end; offset += stride)
        ++histogram[bin(row + offset)];
}

// The half-float row also built for CPUs with F16C, where each widening is one instruction
// instead of a library call (the same values either way).
__attribute__((flatten, target_clones("arch=x86-64-v3", "default"))) void countHalfRow(
    const std::byte* row, std::size_t available, std::size_t stride, LevelsHistogram& histogram) {
    countRow<RgbaHalfBin>(row, available, stride, histogram);
}

// The row counter of each format.
template <class Bin>
void countFormatRow(const std::byte* row, std::size_t available, std::size_t stride,
                    LevelsHistogram& histogram) {
    if constexpr (std::is_same_v<Bin, RgbaHalfBin>)
        countHalfRow(row, available, stride, histogram);
    else
        countRow<Bin>(row, available, stride, histogram);
}

// The sampling walk with the bin of one format, so that the inner loop holds no format switch.
// Bands of sampled rows are counted in parallel, each into a histogram of its own on the
// stack, and the bands' counts added up.
template <class Bin>
void countSamples(std::span<const std::byte> bytes, std::int64_t width, std::int64_t height,
                  std::int64_t step, LevelsHistogram& histogram) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Bin::kBytes;
    const std::size_t stride = static_cast<std::size_t>(step) * Bin::kBytes;
    const std::int64_t sampledRows = (height - 1) / step + 1;
    const std::int64_t samplesPerRow = (width - 1) / step + 1;
    const std::int64_t grain = std::max<std::int64_t>(1, kSamplesPerBand / samplesPerRow);

    const LevelsHistogram counted = tbb::parallel_reduce(
        tbb::blocked_range<std::int64_t>(0, sampledRows, grain), LevelsHistogram{},
        [&](const tbb::blocked_range<std::int64_t>& rows, LevelsHistogram band) {
            for (std::int64_t index = rows.begin(); index != rows.end(); ++index) {
                const std::size_t rowStart = static_cast<std::size_t>(index * step) * rowBytes;
                if (rowStart >= bytes.size())
                    break;
                // Only the bytes that are there are read.
                countFormatRow<Bin>(bytes.data() + rowStart,
                                    std::min(rowBytes, bytes.size() - rowStart), stride, band);
            }
            return band;
        },
        [](LevelsHistogram a, const LevelsHistogram& b) {
            for (std::size_t i = 0; i < a.size(); ++i)
                a[i] += b[i];
            return a;
        });
    for (std::size_t i = 0; i < histogram.size(); ++i)
        histogram[i] += counted[i];
}

}  // namespace

std::int64_t histogramSamplingStep(std::int64_t width, std::int64_t height) {
    std::int64_t pixels = 0;
    const double count = __builtin_mul_overflow(width, height, &pixels)
                             ? static_cast<double>(width) * static_cast<double>(height)
                             : static_cast<double>(pixels);
    const double step = std::ceil(std::sqrt(count / kTargetSamples));
    // NaN (negative sizes) and tiny images both take every pixel.
    if (!(step > 1.0))
        return 1;
    return static_cast<std::int64_t>(step);
}

void computeHistogram(std::span<const std::byte> bytes, gpu::PixelFormat format, std::int64_t width,
                      std::int64_t height, std::int64_t step, LevelsHistogram& histogram) {
    if (width <= 0 || height <= 0 || step <= 0)
        return;
    switch (format) {
        case gpu::PixelFormat::RG8Unorm:
            return countSamples<Grey8Bin>(bytes, width, height, step, histogram);
        case gpu::PixelFormat::RG16Unorm:
            return countSamples<Grey16Bin>(bytes, width, height, step, histogram);
        case gpu::PixelFormat::RGBA8Unorm:
            return countSamples<Rgba8Bin>(bytes, width, height, step, histogram);
        case gpu::PixelFormat::RGBA16Float:
            return countSamples<RgbaHalfBin>(bytes, width, height, step, histogram);
        default:
            return;
    }
}

}  // namespace velvik
