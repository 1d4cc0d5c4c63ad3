// The commands that replace every layer texture, on an 8192x8192 document of three layers:
// colour-mode conversion (RGB 8-bit to RGB 16-bit and back) and halving the image size with
// bicubic resampling. Each timed run includes the commands' undo snapshots (the replaced
// textures, kept as they are; their compression runs in the background, and the after side is
// only captured by the first undo). Throughput counts the layer
// bytes each command reads and is compared with a parallel copy of as many bytes.

// oneTBB before Qt: Qt's emit macro would break oneTBB's headers.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "commands/CanvasSizeCommands.h"
#include "commands/CanvasSizeOperation.h"
#include "commands/ChangeColorModeOperation.h"
#include "commands/ColorModeConversion.h"
#include "common/Baseline.h"
#include "engine/Document.h"
#include "engine/Layer.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;
constexpr int kLayers = 3;
constexpr std::size_t kRgb8LayerBytes = std::size_t{kSide} * kSide * 4;

// The document's layers post thumbnail refreshes on timers, which want an application object;
// its event loop never runs here, so no refresh does.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_commands";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Photograph-like content (smooth gradients and a little noise), different for each seed.
gpu::TexturePtr makePhotoLayer(const gpu::GpuContext& context, int seed) {
    gpu::TexturePtr texture =
        context.device->makeTexture({gpu::PixelFormat::RGBA8Unorm, kSide, kSide});
    tbb::parallel_for(std::int64_t{0}, kSide, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint8_t*>(texture->deviceRow(y));
        std::uint32_t state = static_cast<std::uint32_t>(y + seed * kSide) * 2654435761u + 1;
        for (std::int64_t x = 0; x < kSide; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = static_cast<int>(state & 7) - 3;
            const auto channel = [&](double value) {
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(value) + noise, 0, 255));
            };
            row[4 * x + 0] =
                channel(128 + 100 * std::sin((x + seed * 300) / 900.0) * std::cos(y / 1300.0));
            row[4 * x + 1] = channel(static_cast<double>(x + y) / (2.0 * kSide) * 255.0);
            row[4 * x + 2] = channel(200 - static_cast<double>(y) / kSide * 150.0);
            row[4 * x + 3] = 255;
        }
    });
    return texture;
}

std::shared_ptr<Document> makeDocument(const gpu::GpuContext& context) {
    ensureApplication();
    auto document = Document::createEmpty("Bench", kSide, kSide, ColorMode::rgb8);
    std::vector<LayerNode> layers;
    for (int i = 0; i < kLayers; ++i) {
        layers.emplace_back(
            std::make_shared<Layer>(QUuid::createUuid(), "Layer", makePhotoLayer(context, i)));
    }
    document->setRootNodes(std::move(layers));
    document->createDisplayTextures(context);
    // Only the newest record is kept, so that runs do not pile up snapshots.
    document->undoStack().setMaxOperations(1);
    return document;
}

void waitForCompression(const LayerSnapshotList& snapshots) {
    for (const LayerSnapshot& entry : snapshots)
        entry.snapshot->waitUntilCompressed();
}

// Lets the background compression of the newest record finish outside the timed part, so
// that it neither competes with the next run nor lets uncompressed pixels accumulate.
void settle(Document& document) {
    const UndoableOperation* newest = document.undoStack().operations().back().get();
    if (const auto* conversion = dynamic_cast<const ChangeColorModeOperation*>(newest)) {
        waitForCompression(conversion->beforeSnapshots());
        waitForCompression(conversion->afterSnapshots());
    } else if (const auto* resize = dynamic_cast<const CanvasSizeOperation*>(newest)) {
        waitForCompression(resize->record().beforeSnapshots);
        waitForCompression(resize->record().afterSnapshots);
    }
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Timed: the two conversions, each with its snapshots. Untimed: the background compression
// of each record, settled after each conversion.
void BM_ConvertRgb8ToRgb16AndBack(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = makeDocument(context);
    // Each conversion reads every layer once: 4 bytes a pixel going up, 8 coming back.
    const std::size_t bytes = kLayers * (kRgb8LayerBytes + 2 * kRgb8LayerBytes);
    const double baseline = parallelCopyBytesPerSecond(kLayers * kRgb8LayerBytes);
    double elapsed = 0;
    for (auto _ : state) {
        const auto up = std::chrono::steady_clock::now();
        const bool converted = changeColorMode(*document, ColorMode::rgb16, context);
        double iteration = seconds(up);
        settle(*document);
        const auto back = std::chrono::steady_clock::now();
        const bool restored = changeColorMode(*document, ColorMode::rgb8, context);
        iteration += seconds(back);
        settle(*document);
        if (!converted || !restored) {
            state.SkipWithError("conversion failed");
            break;
        }
        state.SetIterationTime(iteration);
        elapsed += iteration;
    }
    reportVsBaseline(state, bytes, elapsed, baseline);
}

// Timed: the resize with its snapshots. Untimed: settling the compression and the undo that
// brings the full size back for the next run (with the compression of the after side it
// captures).
void BM_HalveImageSizeBicubic(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = makeDocument(context);
    const std::size_t bytes = kLayers * kRgb8LayerBytes;
    const double baseline = parallelCopyBytesPerSecond(bytes);
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool halved =
            resizeImage(*document, kSide / 2, kSide / 2, gpu::ResampleMethod::bicubic, context);
        const double iteration = seconds(start);
        if (!halved) {
            state.SkipWithError("resize failed");
            break;
        }
        settle(*document);
        document->undo();
        settle(*document);
        state.SetIterationTime(iteration);
        elapsed += iteration;
    }
    reportVsBaseline(state, bytes, elapsed, baseline);
}

// The resampling kernel alone on the same three layers (destinations made beforehand): set
// beside BM_HalveImageSizeBicubic, it tells how much of the command is the kernel and how
// much its undo snapshots and texture replacement.
void BM_HalveImageSizeKernelOnly(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    std::vector<gpu::TexturePtr> sources;
    std::vector<gpu::TexturePtr> destinations;
    for (int i = 0; i < kLayers; ++i) {
        sources.push_back(makePhotoLayer(context, i));
        destinations.push_back(
            context.device->makeTexture({gpu::PixelFormat::RGBA8Unorm, kSide / 2, kSide / 2}));
    }
    const std::size_t bytes = kLayers * kRgb8LayerBytes;
    const double baseline = parallelCopyBytesPerSecond(bytes);
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool resampled = true;
        for (int i = 0; i < kLayers; ++i) {
            resampled = resampled && context.resampleTexture(*sources[i], *destinations[i],
                                                             gpu::ResampleMethod::bicubic);
        }
        const double iteration = seconds(start);
        if (!resampled) {
            state.SkipWithError("resample failed");
            break;
        }
        state.SetIterationTime(iteration);
        elapsed += iteration;
    }
    reportVsBaseline(state, bytes, elapsed, baseline);
}

BENCHMARK(BM_ConvertRgb8ToRgb16AndBack)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HalveImageSizeBicubic)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HalveImageSizeKernelOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace velvik::bench
