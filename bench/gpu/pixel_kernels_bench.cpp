// The memory-bound colour kernels on 8192 x 8192 textures, beside a parallel memcpy.
//
// Bytes processed are the bytes each kernel reads plus the bytes it writes (a clear only
// writes; an invert reads and writes the layer; a composite reads source, destination and
// mask and writes the destination). The baseline is counted the same way: a parallel copy
// of one texture's bytes reads and writes them, so its throughput is twice the bytes it
// copies per second. `vs_baseline` is the ratio of the two; a kernel that streams memory as
// well as memcpy does scores 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "common/Baseline.h"
#include "common/VariedPixels.h"
#include "gpu/ColorModes.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"
#include "gpu/KernelRecords.h"
#include "gpu/Library.h"

namespace velvik::bench {
namespace {

using gpu::PixelFormat;
using gpu::Texture;
using gpu::TexturePtr;

constexpr std::int64_t kSide = 8192;

// Runs the default library's kernels by name the way GpuContext does, through the pipelines it
// makes: one command buffer and encoder, 16 x 16 threadgroups over the grid texture, commit and
// wait.
class KernelRunner {
public:
    KernelRunner()
        : device_(gpu::Device::createSystemDefault()),
          queue_(device_->makeCommandQueue()),
          library_(gpu::Library::makeDefault()) {}

    gpu::Device& device() { return *device_; }

    // A texture of the format with every byte set, so that its pages are real and its
    // values ordinary (0x3a3a is a half of about 0.78; 0x3a is 58 in 8 bits).
    TexturePtr texture(PixelFormat format, std::uint8_t byte = 0x3a) {
        TexturePtr t = device_->makeTexture({format, kSide, kSide});
        if (t)
            std::memset(t->deviceData(), byte, t->byteSize());
        return t;
    }

    // A texture of VariedPixels (opaque or not); a few dozen different rows repeat down it.
    TexturePtr variedTexture(PixelFormat format, bool opaque = false) {
        TexturePtr t = device_->makeTexture({format, kSide, kSide});
        if (t)
            writeVariedRows(*t, opaque);
        return t;
    }

    // An R16Float mask holding one value.
    TexturePtr mask(float value) {
        TexturePtr t = device_->makeTexture({PixelFormat::R16Float, kSide, kSide});
        if (t) {
            const std::uint16_t h = gpu::floatToHalf(value);
            auto* p = reinterpret_cast<std::uint16_t*>(t->deviceData());
            std::fill(p, p + kSide * kSide, h);
        }
        return t;
    }

    void run(std::string_view name, Texture& grid,
             const std::function<void(gpu::ComputeCommandEncoder&)>& bind) {
        const gpu::ComputePipelinePtr pipeline =
            gpu::GpuContext::makeComputePipeline(*device_, *library_, name);
        auto commandBuffer = queue_->makeCommandBuffer();
        auto* encoder = commandBuffer->makeComputeCommandEncoder();
        encoder->setComputePipelineState(pipeline);
        bind(*encoder);
        const auto groups = [](std::int64_t n) {
            return static_cast<std::uint32_t>((n + 15) / 16);
        };
        encoder->dispatchThreadgroups({groups(grid.width()), groups(grid.height())}, {16, 16});
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }

private:
    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    std::shared_ptr<gpu::Library> library_;
};

template <class Record>
void bindRecord(gpu::ComputeCommandEncoder& encoder, const Record& record) {
    encoder.setBytes(&record, sizeof record, 0);
}

std::uint32_t modeOf(PixelFormat format) {
    return format == PixelFormat::RGBA16Float ? 3 : 2;
}

// Times body (after prepare, untimed, each time) and reports its throughput against a parallel
// copy of baselineBytes.
template <class Body, class Prepare = NoPreparation>
void measure(benchmark::State& state, std::size_t trafficBytes, std::size_t baselineBytes,
             const Body& body, const Prepare& prepare = {}) {
    const double copyTraffic = 2 * parallelCopyBytesPerSecond(baselineBytes);
    const double seconds = runTimed(state, body, prepare);
    reportVsBaseline(state, trafficBytes, seconds, copyTraffic);
}

void BM_Clear(benchmark::State& state, PixelFormat format) {
    KernelRunner runner;
    auto layer = runner.texture(format);
    gpu::ClearRecord record;
    record.color = {0.2f, 0.4f, 0.6f, 0.8f};
    record.colorMode = modeOf(format);
    measure(state, layer->byteSize(), layer->byteSize(), [&] {
        runner.run("clearTexture", *layer, [&](auto& e) {
            e.setTexture(layer.get(), 0);
            bindRecord(e, record);
        });
    });
}

void BM_InvertColors(benchmark::State& state, PixelFormat format) {
    KernelRunner runner;
    auto layer = runner.texture(format);
    const gpu::InvertRecord record{modeOf(format), 0};
    measure(state, 2 * layer->byteSize(), layer->byteSize(), [&] {
        runner.run("invertColors", *layer, [&](auto& e) {
            e.setTexture(layer.get(), 0);
            bindRecord(e, record);
        });
    });
}

// A soft selection, so that every pixel is mixed (the slowest path).
void BM_FillWithSelection(benchmark::State& state, PixelFormat format) {
    KernelRunner runner;
    auto layer = runner.texture(format);
    auto selection = runner.mask(0.5f);
    gpu::FillRecord record;
    record.color = {1.0f, 0.5f, 0.25f, 1.0f};
    record.colorMode = modeOf(format);
    measure(state, 2 * layer->byteSize() + selection->byteSize(), layer->byteSize(), [&] {
        runner.run("fillWithSelection", *layer, [&](auto& e) {
            e.setTexture(layer.get(), 0);
            e.setTexture(selection.get(), 1);
            bindRecord(e, record);
        });
    });
}

// With gamma 1 the adjustment is a scale and clamp, memory-bound like the others; any other
// gamma costs a power per colour value, which makes the kernel compute-bound. The plain layer's
// pixels all hold colour equal to alpha, which the white point clips, so its power is always of
// 1; the varied layer's colours spread over the whole range, and the photo's too, on pixels
// that are all opaque.
enum class LevelsPixels { plain, varied, photo };

void BM_LevelsAdjust(benchmark::State& state, PixelFormat format, float gamma,
                     LevelsPixels pixels) {
    KernelRunner runner;
    auto layer = pixels == LevelsPixels::plain
                     ? runner.texture(format)
                     : runner.variedTexture(format, pixels == LevelsPixels::photo);
    gpu::LevelsRecord record;
    record.colorMode = modeOf(format);
    record.blackPoint = 0.05f;
    record.whitePoint = 0.95f;
    record.gamma = gamma;
    // Levels applied over and over would push every colour to 0 or to its alpha within a few
    // dozen passes, after which the power is skipped: each pass starts from the first pixels.
    const std::size_t bytes = layer->byteSize();
    const std::unique_ptr<std::byte[]> original(new std::byte[bytes]);
    std::memcpy(original.get(), layer->deviceData(), bytes);
    measure(
        state, 2 * bytes, bytes,
        [&] {
            runner.run("levelsAdjust", *layer, [&](auto& e) {
                e.setTexture(layer.get(), 0);
                bindRecord(e, record);
            });
        },
        [&] { parallelCopy(original.get(), layer->deviceData(), bytes); });
}

// Source and destination in the same display format; the mask flag 0 path with the normal
// mode at opacity 1 (a plain layer), and the masked path with overlay at opacity 0.8.
void BM_CompositeLayer(benchmark::State& state, PixelFormat format, gpu::CompositeRecord record) {
    KernelRunner runner;
    auto source = runner.texture(format, 0x35);
    auto destination = runner.texture(format);
    auto mask = runner.mask(0.75f);
    record.sourceColorMode = modeOf(format);
    std::size_t traffic = 3 * destination->byteSize();
    if (record.maskFlag == 1)
        traffic += mask->byteSize();
    measure(state, traffic, destination->byteSize(), [&] {
        runner.run("compositeLayer", *destination, [&](auto& e) {
            e.setTexture(source.get(), 0);
            e.setTexture(destination.get(), 1);
            e.setTexture(mask.get(), 2);
            bindRecord(e, record);
        });
    });
}

void BM_ApplyLayerMask(benchmark::State& state, PixelFormat format) {
    KernelRunner runner;
    auto layer = runner.texture(format);
    auto mask = runner.mask(0.5f);
    const gpu::ColorModeRecord record{modeOf(format)};
    measure(state, 2 * layer->byteSize() + mask->byteSize(), layer->byteSize(), [&] {
        runner.run("applyLayerMask", *layer, [&](auto& e) {
            e.setTexture(layer.get(), 0);
            e.setTexture(mask.get(), 1);
            bindRecord(e, record);
        });
    });
}

// rgb8 to rgb16 and back: the baseline copies the larger of the two textures.
void BM_ConvertTexture(benchmark::State& state, bool widen) {
    KernelRunner runner;
    auto narrow = runner.texture(PixelFormat::RGBA8Unorm);
    auto wide = runner.texture(PixelFormat::RGBA16Float);
    Texture& source = widen ? *narrow : *wide;
    Texture& destination = widen ? *wide : *narrow;
    const gpu::ConversionRecord record{widen ? 2u : 3u, widen ? 3u : 2u};
    measure(state, narrow->byteSize() + wide->byteSize(), wide->byteSize(), [&] {
        runner.run("convertTexture", destination, [&](auto& e) {
            e.setTexture(&source, 0);
            e.setTexture(&destination, 1);
            bindRecord(e, record);
        });
    });
}

gpu::CompositeRecord plainLayer() {
    gpu::CompositeRecord record;
    record.blendMode = static_cast<std::uint32_t>(BlendMode::normal);
    record.opacity = 1.0f;
    return record;
}

gpu::CompositeRecord maskedOverlay() {
    gpu::CompositeRecord record;
    record.blendMode = static_cast<std::uint32_t>(BlendMode::overlay);
    record.opacity = 0.8f;
    record.maskFlag = 1;
    return record;
}

#define VELVIK_PIXEL_BENCH(fn, name, ...) \
    BENCHMARK_CAPTURE(fn, name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()

VELVIK_PIXEL_BENCH(BM_Clear, rgba16f, PixelFormat::RGBA16Float);
VELVIK_PIXEL_BENCH(BM_Clear, rgba8, PixelFormat::RGBA8Unorm);
VELVIK_PIXEL_BENCH(BM_InvertColors, rgba16f, PixelFormat::RGBA16Float);
VELVIK_PIXEL_BENCH(BM_InvertColors, rgba8, PixelFormat::RGBA8Unorm);
VELVIK_PIXEL_BENCH(BM_FillWithSelection, rgba16f, PixelFormat::RGBA16Float);
VELVIK_PIXEL_BENCH(BM_FillWithSelection, rgba8, PixelFormat::RGBA8Unorm);
VELVIK_PIXEL_BENCH(BM_ConvertTexture, rgb8_to_rgb16, true);
VELVIK_PIXEL_BENCH(BM_ConvertTexture, rgb16_to_rgb8, false);

// Levels cases by name, pixel format, gamma and pixels.
#define VELVIK_LEVELS_BENCH(name, format, gamma, pixels) \
    VELVIK_PIXEL_BENCH(BM_LevelsAdjust, name, PixelFormat::format, gamma, LevelsPixels::pixels)

VELVIK_LEVELS_BENCH(rgba16f, RGBA16Float, 1.0f, plain);
VELVIK_LEVELS_BENCH(rgba8, RGBA8Unorm, 1.0f, plain);
VELVIK_LEVELS_BENCH(gamma_rgba16f, RGBA16Float, 1.3f, plain);
VELVIK_LEVELS_BENCH(gamma_rgba8, RGBA8Unorm, 1.3f, plain);
VELVIK_LEVELS_BENCH(varied_rgba16f, RGBA16Float, 1.0f, varied);
VELVIK_LEVELS_BENCH(varied_rgba8, RGBA8Unorm, 1.0f, varied);
VELVIK_LEVELS_BENCH(varied_gamma_rgba16f, RGBA16Float, 1.3f, varied);
VELVIK_LEVELS_BENCH(varied_gamma_rgba8, RGBA8Unorm, 1.3f, varied);
VELVIK_LEVELS_BENCH(photo_gamma_rgba16f, RGBA16Float, 1.3f, photo);
VELVIK_LEVELS_BENCH(photo_gamma_rgba8, RGBA8Unorm, 1.3f, photo);

VELVIK_PIXEL_BENCH(BM_CompositeLayer, normal_rgba16f, PixelFormat::RGBA16Float, plainLayer());
VELVIK_PIXEL_BENCH(BM_CompositeLayer, normal_rgba8, PixelFormat::RGBA8Unorm, plainLayer());
VELVIK_PIXEL_BENCH(BM_CompositeLayer, masked_overlay_rgba16f, PixelFormat::RGBA16Float,
                   maskedOverlay());
VELVIK_PIXEL_BENCH(BM_CompositeLayer, masked_overlay_rgba8, PixelFormat::RGBA8Unorm,
                   maskedOverlay());
VELVIK_PIXEL_BENCH(BM_ApplyLayerMask, rgba16f, PixelFormat::RGBA16Float);
VELVIK_PIXEL_BENCH(BM_ApplyLayerMask, rgba8, PixelFormat::RGBA8Unorm);

}  // namespace
}  // namespace velvik::bench
