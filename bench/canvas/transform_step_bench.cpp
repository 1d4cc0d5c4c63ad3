// One drag step of the move tool and of free transform on an 8192 x 8192 RGB 16-bit layer:
// the whole target drawn again from the press-time copy, by a whole-pixel move, a scale
// (a reduction, so several taps per pixel), a rotation and a general affine transform.
//
// `vs_baseline` compares the bytes read and written per second with a parallel copy of the
// layer's bytes in the same process.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/Baseline.h"

#include <QTransform>

#include "canvas/tools/LayerTransformSupport.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

enum class Step { move, scale, rotate, affine };

void BM_TransformDragStep(benchmark::State& state) {
    const auto step = static_cast<Step>(state.range(0));
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    const gpu::PixelFormat format = layerPixelFormat(ColorMode::rgb16);
    gpu::TexturePtr copy = context.device->makeTexture({format, kSide, kSide});
    gpu::TexturePtr target = context.device->makeTexture({format, kSide, kSide});
    if (!copy || !target) {
        state.SkipWithError("not enough memory for the layer and its copy");
        return;
    }
    // Content everywhere, so no pass can skip transparent rows.
    context.clear(*copy, ColorMode::rgb16, {0.2f, 0.5f, 0.8f, 1.0f});
    const ColorMode mode = ColorMode::rgb16;
    const float side = static_cast<float>(kSide);
    QTransform affine(0.9, 0.2, -0.15, 1.05, 300, -200);
    const auto pass = [&] {
        switch (step) {
            case Step::move:
                drawTranslated(context, *target, *copy, 37, -21, mode);
                break;
            case Step::scale:
                drawScaled(context, *target, *copy, {0, 0, side, side},
                           {100, 100, side * 0.8f, side * 0.7f}, mode);
                break;
            case Step::rotate:
                drawRotated(context, *target, *copy, {side / 2, side / 2}, 0.5f, mode);
                break;
            case Step::affine:
                drawTransformed(context, *target, *copy, affine, mode);
                break;
        }
    };
    pass();

    const std::size_t layerBytes = static_cast<std::size_t>(kSide * kSide) * copy->bytesPerPixel();
    const double baseline = 2.0 * parallelCopyBytesPerSecond(layerBytes);
    const double seconds = runTimed(state, pass);
    reportVsBaseline(state, 2 * layerBytes, seconds, baseline);
}
BENCHMARK(BM_TransformDragStep)
    ->ArgName("move0_scale1_rotate2_affine3")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
