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

#include "canvas/CanvasRenderer.h"
#include "canvas/tools/LayerTransformSupport.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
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

// One move drag step as the canvas shows it, from the step to the drawn frame, on a document
// of three RGB 16-bit layers (the top one masked) in a 1920 x 1080 view at fit zoom (arg 1 = 0)
// or at 100% (arg 1 = 1). The preview path (step, arg 2 = 0) sets the gesture's preview and draws
// the frame (the view composite); the redraw path (arg 2 = 1) draws the whole layer again
// from a copy and composites the whole document, as the move tool did before previews. Arg 2 =
// 2 is a step of the top layer's opacity (a slider's step) instead, drawn as the canvas draws
// it.
// Compare the times across sides; a frame with nothing changed is BM_CanvasFrame.
void BM_MoveStepFrame(benchmark::State& state) {
    const std::int64_t side = state.range(0);
    const bool actualSize = state.range(1) == 1;
    const bool redraw = state.range(2) == 1;
    const bool opacity = state.range(2) == 2;
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    const ColorMode mode = ColorMode::rgb16;
    auto document = Document::createEmpty(QStringLiteral("Bench"), side, side, mode);
    if (!document->createDisplayTextures(context)) {
        state.SkipWithError("no display textures");
        return;
    }
    std::vector<LayerNode> nodes;
    std::shared_ptr<Layer> top;
    for (int i = 0; i < 3; ++i) {
        gpu::TexturePtr texture = context.device->makeTexture({layerPixelFormat(mode), side, side});
        if (!texture) {
            state.SkipWithError("not enough memory for the layers");
            return;
        }
        context.clear(*texture, mode, {0.2f * static_cast<float>(i), 0.5f, 0.8f, 1.0f});
        auto layer = std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Layer"), texture,
                                             0.8f, BlendMode::normal, true);
        nodes.emplace_back(layer);
        top = layer;
    }
    MaskTexturePtr mask = MaskTexture::create(side, side, context);
    context.fillMask(*mask->texture(), 0.7f);
    top->setMask(std::make_shared<LayerMask>(mask));
    document->setRootNodes(nodes);
    if (actualSize)
        document->setCustomZoomLevel(1.0);
    else
        document->zoomToFit(1920, 1080);

    CanvasRenderer renderer(context);
    renderer.setDocument(document);
    gpu::TexturePtr drawable = context.device->makeTexture(
        {gpu::PixelFormat::BGRA8Unorm, 1920, 1080, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    // The canvas draws frames until one has nothing new: the second brings the pyramids up
    // to date, as it does after any edit.
    renderer.draw(drawable, 1.0);
    renderer.draw(drawable, 1.0);
    gpu::TexturePtr copy = redraw ? copyTexture(context, *top->texture()) : nullptr;
    std::int32_t step = 0;
    for (auto _ : state) {
        ++step;
        const std::int32_t dx = 1 + step % 7;
        if (opacity) {
            top->setOpacity(0.5f + 0.05f * static_cast<float>(dx));
        } else if (redraw) {
            drawTranslated(context, *top->texture(), *copy, dx, 3, mode);
            document->setNeedsCompositing(true);
        } else {
            renderer.setLayerPreview(
                LayerPreview{top->id(), false, QTransform::fromTranslate(dx, 3)});
        }
        renderer.draw(drawable, 1.0);
    }
}
BENCHMARK(BM_MoveStepFrame)
    ->ArgNames({"side", "actual", "step"})
    ->ArgsProduct({{2048, 8192}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
