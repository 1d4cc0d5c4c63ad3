// The canvas's reduced levels of an 8192 x 8192 RGB 16-bit layer, made two ways:
// - BM_ReducedLevels: levels 1 to 3 made whole by reduction, as the background build makes
//   them for a layer an edit replaced (it reads every pixel once);
// - BM_SampledLevel: the stand-in of level 3 the canvas draws until they land (it reads one
//   row of every eight).
//
// `vs_baseline` compares the layer's bytes per second with a parallel copy of them in the same
// process: the reduction should come near it, and the stand-in far above it.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/Baseline.h"

#include <vector>

#include "canvas/LevelReduction.h"
#include "engine/Document.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;
constexpr int kLevels = 3;

struct LevelsFixture {
    explicit LevelsFixture(benchmark::State& state) {
        const gpu::PixelFormat format = layerPixelFormat(ColorMode::rgb16);
        layer = context.device->makeTexture({format, kSide, kSide});
        for (int level = 1; level <= kLevels && layer; ++level) {
            const gpu::Size size = reducedLevelSize(kSide, kSide, level);
            levels.push_back(context.device->makeTexture({format, size.width, size.height}));
            if (!levels.back())
                layer.reset();
        }
        if (!layer) {
            state.SkipWithError("not enough memory for the layer and its levels");
            return;
        }
        // Content everywhere, so nothing is skipped.
        context.clear(*layer, ColorMode::rgb16, {0.2f, 0.5f, 0.8f, 1.0f});
    }

    const gpu::GpuContext& context = gpu::GpuContext::shared();
    gpu::TexturePtr layer;
    std::vector<gpu::TexturePtr> levels;
};

void BM_ReducedLevels(benchmark::State& state) {
    LevelsFixture f(state);
    if (!f.layer)
        return;
    std::vector<gpu::Texture*> levels;
    for (const gpu::TexturePtr& level : f.levels)
        levels.push_back(level.get());
    const gpu::Region whole{{0, 0}, {kSide, kSide}};
    const double seconds =
        runTimed(state, [&] { reduceLevels(f.context, *f.layer, levels, whole); });
    reportVsBaseline(state, f.layer->byteSize(), seconds,
                     parallelCopyBytesPerSecond(f.layer->byteSize()));
}
BENCHMARK(BM_ReducedLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SampledLevel(benchmark::State& state) {
    LevelsFixture f(state);
    if (!f.layer)
        return;
    const double seconds =
        runTimed(state, [&] { sampleLevel(f.context, *f.layer, *f.levels.back(), kLevels); });
    reportVsBaseline(state, f.layer->byteSize(), seconds,
                     parallelCopyBytesPerSecond(f.layer->byteSize()));
}
BENCHMARK(BM_SampledLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
