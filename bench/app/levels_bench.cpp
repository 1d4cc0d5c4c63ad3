#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "app/dialogs/LevelsAdjustment.h"
#include "app/dialogs/LevelsHistogram.h"
#include "common/Baseline.h"
#include "common/BenchApplication.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// An RGB 16-bit document whose one layer is 8192 x 8192 of smooth, varied, opaque colour, and
// no display textures (the Levels window never touches them).
std::shared_ptr<Document> makeDocument(const gpu::GpuContext& context) {
    std::shared_ptr<Document> document =
        Document::createEmpty(QStringLiteral("Bench"), kSide, kSide, ColorMode::rgb16);
    gpu::TexturePtr texture = makeLayerTexture(kSide, kSide, ColorMode::rgb16, context);
    tbb::parallel_for(std::int64_t{0}, kSide, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint16_t*>(texture->deviceRow(y));
        for (std::int64_t x = 0; x < kSide; ++x) {
            const float u = static_cast<float>(x) / kSide;
            const float v = static_cast<float>(y) / kSide;
            row[4 * x + 0] =
                gpu::floatToHalf(0.5f + 0.45f * std::sin(u * 7.0f) * std::cos(v * 5.0f));
            row[4 * x + 1] = gpu::floatToHalf(0.5f * (u + v));
            row[4 * x + 2] = gpu::floatToHalf(0.9f - 0.7f * v);
            row[4 * x + 3] = gpu::floatToHalf(1.0f);
        }
    });
    auto layer = std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Layer"), texture);
    document->setRootNodes({LayerNode(layer)});
    document->setSelectedNodeID(layer->id());
    return document;
}

struct Fixture {
    // The thumbnail refresh the adjustment asks for needs Qt's event machinery (and the
    // program's other benchmarks show widgets).
    const bool hasApplication = (ensureApplication(), true);
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    std::shared_ptr<Document> document = makeDocument(context);
    std::size_t layerBytes = document->rootNodes().front().layer()->texture()->byteSize();
    double copyBytesPerSecond = parallelCopyBytesPerSecond(layerBytes);
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// The pass OK makes: one kernel pass that reads the layer and writes the texture that replaces
// it (gamma 1 leaves the power out; any other gamma looks the layer's opaque pixels up in a
// table of the values met). Traffic as the baseline's: the layer's bytes read and written once.
void BM_LevelsPreviewStep(benchmark::State& state, float gamma) {
    Fixture& f = fixture();
    gpu::Texture& texture = *f.document->rootNodes().front().layer()->texture();
    const gpu::TexturePtr replacement = makeLayerTexture(kSide, kSide, ColorMode::rgb16, f.context);
    float black = 10;
    const double seconds = runTimed(state, [&] {
        const gpu::LevelsRecord record =
            makeLevelsRecord(ColorMode::rgb16, false, black, 240, gamma);
        f.context.dispatch(f.context.levelsPipeline, *replacement,
                           [&](gpu::ComputeCommandEncoder& e) {
                               e.setTexture(replacement.get(), 0);
                               e.setBytes(&record, sizeof record, 0);
                               e.setTexture(&texture, 2);
                           });
        black = black == 10 ? 11 : 10;
    });
    reportVsBaseline(state, f.layerBytes, seconds, f.copyBytesPerSecond);
}

// The histogram of the whole layer, sampled as the window counts it when it opens (every 12th
// pixel of every 12th row here), against copying the layer's bytes.
void BM_LevelsHistogram(benchmark::State& state) {
    Fixture& f = fixture();
    const gpu::Texture& texture = *f.document->rootNodes().front().layer()->texture();
    const std::span<const std::byte> bytes(texture.deviceData(), texture.byteSize());
    const std::int64_t step = histogramSamplingStep(texture.width(), texture.height());
    const double seconds = runTimed(state, [&] {
        LevelsHistogram histogram{};
        computeHistogram(bytes, texture.pixelFormat(), texture.width(), texture.height(), step,
                         histogram);
        benchmark::DoNotOptimize(histogram);
    });
    reportVsBaseline(state, f.layerBytes, seconds, f.copyBytesPerSecond);
}

BENCHMARK_CAPTURE(BM_LevelsPreviewStep, rgb16_8192_gamma1, 1.0f)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LevelsPreviewStep, rgb16_8192_gamma1_3, 1.3f)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LevelsHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
