#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "common/Baseline.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"
#include "gpu/KernelRecords.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

gpu::GpuContext& context() {
    return gpu::GpuContext::shared();
}

gpu::TexturePtr makeTexture(gpu::PixelFormat format, std::int64_t w = kSide,
                            std::int64_t h = kSide) {
    return context().device->makeTexture({format, w, h});
}

// Every row of texture the same small values, so that no sample is NaN or infinite.
void fillPattern(gpu::Texture& texture) {
    std::vector<std::byte> row(texture.bytesPerRow());
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::byte>((i * 37) & 0x3F);
    for (std::int64_t y = 0; y < texture.height(); ++y)
        std::memcpy(texture.deviceRow(y), row.data(), row.size());
}

// Selection bounds of an 8192x8192 mask: an empty mask is the worst case (every pixel is
// read), a centred selection the usual one (its margins are read).
void BM_SelectionBoundingRect(benchmark::State& state, bool empty) {
    auto mask = makeTexture(gpu::PixelFormat::R16Float);
    std::memset(mask->deviceData(), 0, mask->byteSize());
    if (!empty) {
        const std::uint16_t one = gpu::floatToHalf(1.0f);
        for (std::int64_t y = kSide / 4; y < 3 * kSide / 4; ++y) {
            for (std::int64_t x = kSide / 4; x < 3 * kSide / 4; ++x) {
                std::memcpy(mask->deviceRow(y) + 2 * x, &one, 2);
            }
        }
    }
    const double baseline = parallelCopyBytesPerSecond(mask->byteSize());
    const double seconds =
        runTimed(state, [&] { benchmark::DoNotOptimize(context().selectionBoundingRect(*mask)); });
    reportVsBaseline(state, mask->byteSize(), seconds, baseline);
}
BENCHMARK_CAPTURE(BM_SelectionBoundingRect, empty, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectionBoundingRect, centred, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The content rectangle of an 8192x8192 RGBA16Float layer, as the move tool and Free Transform
// ask for it, and by the kernel's reduction over every pixel for comparison. Opaque content
// and a centred square are the usual layers; an empty layer is the worst case, every pixel
// read either way. Bytes processed: the layer's.
enum class Content { opaque, centred, empty };

void BM_LayerContentBoundingRect(benchmark::State& state, Content content, bool reduction) {
    auto layer = makeTexture(gpu::PixelFormat::RGBA16Float);
    std::memset(layer->deviceData(), 0, layer->byteSize());
    if (content != Content::empty) {
        const std::int64_t from = content == Content::opaque ? 0 : kSide / 4;
        const std::int64_t to = content == Content::opaque ? kSide : 3 * kSide / 4;
        const std::uint16_t one = gpu::floatToHalf(1.0f);
        for (std::int64_t y = from; y < to; ++y) {
            for (std::int64_t x = from; x < to; ++x) {
                for (std::size_t c = 0; c < 4; ++c)
                    std::memcpy(layer->deviceRow(y) + 8 * x + 2 * c, &one, 2);
            }
        }
    }
    const gpu::ColorModeRecord mode{static_cast<std::uint32_t>(ColorMode::rgb16)};
    const gpu::MaskFlagRecord flag{0};
    const double baseline = parallelCopyBytesPerSecond(layer->byteSize());
    const double seconds = runTimed(state, [&] {
        if (!reduction) {
            benchmark::DoNotOptimize(
                context().layerContentBoundingRect(*layer, ColorMode::rgb16, false));
            return;
        }
        benchmark::DoNotOptimize(context().boundingRect(context().layerContentBoundingRectPipeline,
                                                        *layer,
                                                        [&](gpu::ComputeCommandEncoder& encoder) {
                                                            encoder.setBytes(&mode, sizeof mode, 1);
                                                            encoder.setBytes(&flag, sizeof flag, 2);
                                                        }));
    });
    reportVsBaseline(state, layer->byteSize(), seconds, baseline);
}
BENCHMARK_CAPTURE(BM_LayerContentBoundingRect, opaque, Content::opaque, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LayerContentBoundingRect, centred, Content::centred, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LayerContentBoundingRect, empty, Content::empty, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LayerContentBoundingRect, opaque_reduction, Content::opaque, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LayerContentBoundingRect, centred_reduction, Content::centred, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LayerContentBoundingRect, empty_reduction, Content::empty, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Halving an 8192x8192 layer with the bicubic filter (8x8 taps per destination pixel).
// Bytes processed: the source's.
void BM_ResampleHalveBicubic(benchmark::State& state, gpu::PixelFormat format) {
    auto source = makeTexture(format);
    auto destination = makeTexture(format, kSide / 2, kSide / 2);
    fillPattern(*source);
    std::memset(destination->deviceData(), 0, destination->byteSize());
    const double baseline = parallelCopyBytesPerSecond(source->byteSize());
    const double seconds = runTimed(state, [&] {
        context().resampleTexture(*source, *destination, gpu::ResampleMethod::bicubic);
    });
    reportVsBaseline(state, source->byteSize(), seconds, baseline);
}
BENCHMARK_CAPTURE(BM_ResampleHalveBicubic, rgba16f, gpu::PixelFormat::RGBA16Float)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ResampleHalveBicubic, rgba8, gpu::PixelFormat::RGBA8Unorm)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Free Transform's apply on an 8192x8192 RGBA16Float layer: the inverse map of a slight
// scale about the top left (axis-aligned, one tap per pixel, as a corner drag gives) and of
// a rotation by ten degrees about the centre. Bytes processed: the layer's.
void BM_AffineTransformLayer(benchmark::State& state, bool rotated) {
    auto source = makeTexture(gpu::PixelFormat::RGBA16Float);
    auto destination = makeTexture(gpu::PixelFormat::RGBA16Float);
    fillPattern(*source);
    std::memset(destination->deviceData(), 0, destination->byteSize());
    gpu::AffineRecord record;
    if (rotated) {
        const double angle = 10.0 * std::numbers::pi / 180.0;
        const double centre = kSide / 2.0;
        record.a = static_cast<float>(std::cos(angle));
        record.b = static_cast<float>(-std::sin(angle));
        record.c = static_cast<float>(std::sin(angle));
        record.d = static_cast<float>(std::cos(angle));
        record.tx = static_cast<float>(centre - record.a * centre - record.c * centre);
        record.ty = static_cast<float>(centre - record.b * centre - record.d * centre);
    } else {
        record.a = 1.0f / 0.997f;
        record.d = 1.0f / 0.998f;
    }
    const double baseline = parallelCopyBytesPerSecond(source->byteSize());
    const double seconds = runTimed(state, [&] {
        context().dispatch(context().affineTransformLayerPixelsPipeline, *destination,
                           [&](gpu::ComputeCommandEncoder& encoder) {
                               encoder.setTexture(source.get(), 0);
                               encoder.setTexture(destination.get(), 1);
                               encoder.setBytes(&record, sizeof record, 0);
                           });
    });
    reportVsBaseline(state, source->byteSize(), seconds, baseline);
}
BENCHMARK_CAPTURE(BM_AffineTransformLayer, scaled, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AffineTransformLayer, rotated, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The contiguous wand on an 8192x8192 RGBA8 sample that is one large region broken by a
// grid of thin walls with gaps, so the fill winds through every cell.
void BM_MagicWandContiguous(benchmark::State& state) {
    auto sample = makeTexture(gpu::PixelFormat::RGBA8Unorm);
    auto mask = makeTexture(gpu::PixelFormat::R16Float);
    std::memset(mask->deviceData(), 0, mask->byteSize());
    const std::uint8_t inside[4] = {200, 180, 160, 255};
    const std::uint8_t wall[4] = {20, 20, 20, 255};
    for (std::int64_t y = 0; y < kSide; ++y) {
        for (std::int64_t x = 0; x < kSide; ++x) {
            const bool isWall = (x % 512 == 0 && y % 512 > 16) || (y % 512 == 0 && x % 512 > 16);
            std::memcpy(sample->deviceRow(y) + 4 * x, isWall ? wall : inside, 4);
        }
    }
    const gpu::Rgba seed{200 / 255.0f, 180 / 255.0f, 160 / 255.0f, 1.0f};
    const double baseline = parallelCopyBytesPerSecond(sample->byteSize());
    const double seconds = runTimed(
        state, [&] { context().magicWandContiguous(*sample, *mask, 1000, 1000, seed, 0.1f); });
    reportVsBaseline(state, sample->byteSize(), seconds, baseline);
    state.counters["megapixels_per_second"] = benchmark::Counter(
        static_cast<double>(kSide * kSide) / 1e6 * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MagicWandContiguous)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
