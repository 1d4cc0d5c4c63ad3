// The canvas: compositing a large layer tree, and drawing frames into a full-HD drawable.
//
// Compositing bytes are counted as bench_gpu counts its kernels: the bytes each pass reads plus
// the bytes it writes (a clear writes its texture; a layer pass reads the layer, reads and
// writes the destination, and reads the mask when it has one). The baseline, a parallel copy
// of one layer's bytes in the same process, reads and writes them, so its throughput is twice
// the bytes it copies per second. `vs_baseline` is the ratio: a tree whose passes stream memory
// as well as memcpy does scores 1.
//
// Frames are timed one by one; `median_ms` is the median frame and `vs_baseline` compares it
// with the 8 ms budget of a frame (above 1: within budget).

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "canvas/CanvasRenderer.h"
#include "canvas/LayerTreeCompositor.h"
#include "common/Baseline.h"
#include "common/BenchApplication.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "engine/Selection.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;
constexpr std::int64_t kDrawableWidth = 1920;
constexpr std::int64_t kDrawableHeight = 1080;
constexpr double kFrameBudgetSeconds = 0.008;

// Half-float RGBA rows of (x + y) gradients, opaque or half transparent, written in parallel
// so that every page is real. Row y is the 4096-pixel period of the gradient started at y.
gpu::TexturePtr makeLayerTexture(const gpu::GpuContext& context, float alpha, float tint) {
    gpu::TexturePtr texture =
        context.device->makeTexture({gpu::PixelFormat::RGBA16Float, kSide, kSide});
    if (!texture)
        return nullptr;
    constexpr std::int64_t kPeriod = 4096;
    std::vector<std::uint16_t> period(4 * 2 * kPeriod);
    for (std::int64_t i = 0; i < 2 * kPeriod; ++i) {
        const float v = static_cast<float>(i % kPeriod) / static_cast<float>(kPeriod);
        period[4 * i] = gpu::floatToHalf(v * alpha);
        period[4 * i + 1] = gpu::floatToHalf(tint * alpha);
        period[4 * i + 2] = gpu::floatToHalf((1.0f - v) * alpha);
        period[4 * i + 3] = gpu::floatToHalf(alpha);
    }
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, kSide), [&](const auto& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
            const std::uint16_t* start = period.data() + 4 * (y % kPeriod);
            for (std::int64_t x = 0; x < kSide; x += kPeriod) {
                std::memcpy(texture->deviceRow(y) + 8 * x, start, 8 * kPeriod);
            }
        }
    });
    return texture;
}

std::shared_ptr<Layer> makeLayer(const gpu::GpuContext& context, float alpha, float tint,
                                 BlendMode mode, float opacity) {
    gpu::TexturePtr texture = makeLayerTexture(context, alpha, tint);
    if (!texture)
        return nullptr;
    return std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Layer"), texture, opacity,
                                   mode);
}

// A selected square with a round hole in the middle: 1 inside, 0 outside.
MaskTexturePtr makeSquareWithHole(const gpu::GpuContext& context) {
    MaskTexturePtr mask = MaskTexture::create(kSide, kSide, context);
    if (!mask)
        return nullptr;
    gpu::Texture& texture = *mask->texture();
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, kSide), [&](const auto& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
            auto* values = reinterpret_cast<std::uint16_t*>(texture.deviceRow(y));
            for (std::int64_t x = 0; x < kSide; ++x) {
                const std::int64_t dx = x - kSide / 2, dy = y - kSide / 2;
                const bool inSquare = x >= 1024 && x < 7168 && y >= 1024 && y < 7168;
                values[x] = inSquare && dx * dx + dy * dy > 1500 * 1500 ? 0x3C00 : 0;
            }
        }
    });
    return mask;
}

// An 8192 x 8192 RGB 16-bit document of five layers, one of them masked, three at the root and
// two in a group folder:
//   background (normal), shade (multiply, 0.8), folder (normal, 0.7) [glow (screen), masked
//   (normal)], top (overlay, 0.6)
// or none when the machine has not the memory.
std::shared_ptr<Document> makeFiveLayerDocument(const gpu::GpuContext& context) {
    auto document = Document::createEmpty(QStringLiteral("Bench"), kSide, kSide, ColorMode::rgb16);
    gpu::TexturePtr composite = context.device->makeTexture(
        {gpu::PixelFormat::RGBA16Float, kSide, kSide, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite |
             gpu::TextureUsageRenderTarget});
    auto background = makeLayer(context, 1.0f, 0.2f, BlendMode::normal, 1.0f);
    auto shade = makeLayer(context, 0.5f, 0.7f, BlendMode::multiply, 0.8f);
    auto glow = makeLayer(context, 0.5f, 0.4f, BlendMode::screen, 1.0f);
    auto masked = makeLayer(context, 1.0f, 0.9f, BlendMode::normal, 1.0f);
    auto top = makeLayer(context, 0.75f, 0.1f, BlendMode::overlay, 0.6f);
    MaskTexturePtr mask = makeSquareWithHole(context);
    if (!composite || !background || !shade || !glow || !masked || !top || !mask)
        return nullptr;
    masked->setMask(std::make_shared<LayerMask>(mask));
    auto folder = std::make_shared<LayerFolder>(QUuid::createUuid(), QStringLiteral("Folder"),
                                                std::vector<LayerNode>{glow, masked}, 0.7f);
    document->setCompositedTexture(composite);
    document->setRootNodes({background, shade, folder, top});
    return document;
}

// An 8192 x 8192 RGB 16-bit document of one gradient layer, for the frames.
std::shared_ptr<Document> makeOneLayerDocument(const gpu::GpuContext& context) {
    auto document = Document::createEmpty(QStringLiteral("Bench"), kSide, kSide, ColorMode::rgb16);
    auto layer = makeLayer(context, 0.75f, 0.3f, BlendMode::normal, 1.0f);
    if (!layer || !document->createDisplayTextures(context))
        return nullptr;
    document->setRootNodes({layer});
    return document;
}

void BM_CompositeFiveLayerTree(benchmark::State& state) {
    ensureApplication();
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    std::shared_ptr<Document> document = makeFiveLayerDocument(context);
    if (!document) {
        state.SkipWithError("not enough memory for the textures");
        return;
    }
    LayerTreeCompositor compositor(context);
    const std::size_t layerBytes = document->compositedTexture()->byteSize();
    const std::size_t maskBytes = layerBytes / 4;
    // Clears of the target and the group (write), five layer passes and the group's pass (read
    // source and destination, write destination), the mask read once.
    constexpr int kLayerPasses = 6;
    const std::size_t bytesPerComposite =
        2 * layerBytes + kLayerPasses * 3 * layerBytes + maskBytes;
    if (compositor.composite(*document) != LayerTreeCompositor::Outcome::composited) {
        state.SkipWithError("the composite did not run");
        return;
    }
    const double baseline = 2.0 * parallelCopyBytesPerSecond(layerBytes);
    const double seconds = runTimed(state, [&] { compositor.composite(*document); });
    reportVsBaseline(state, bytesPerComposite, seconds, baseline);
    state.counters["ms_per_layer_pass"] =
        seconds * 1e3 / static_cast<double>(state.iterations()) / kLayerPasses;
}
BENCHMARK(BM_CompositeFiveLayerTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// The renderer drawing frames of the five view layers from an 8192 x 8192 document composited
// before the timing starts, at fit zoom (argument 0) or at zoom 40 where the pixel grid shows
// (argument 1). With a selection the marching ants move on every frame, so every frame draws;
// without one (argument 2) nothing changes from frame to frame and the drawable is kept.
void BM_CanvasFrame(benchmark::State& state) {
    ensureApplication();
    const int variant = static_cast<int>(state.range(0));
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    std::shared_ptr<Document> document = makeOneLayerDocument(context);
    SelectionPtr selection = document ? Selection::create(kSide, kSide, context) : nullptr;
    gpu::TexturePtr drawable =
        context.device->makeTexture({gpu::PixelFormat::BGRA8Unorm, kDrawableWidth, kDrawableHeight,
                                     gpu::StorageMode::Private, gpu::TextureUsageRenderTarget});
    MaskTexturePtr outline = selection ? makeSquareWithHole(context) : nullptr;
    if (!document || !selection || !drawable || !outline ||
        !selection->maskTexture()->copyContents(*outline, context)) {
        state.SkipWithError("not enough memory for the textures");
        return;
    }
    outline.reset();
    if (variant != 2) {
        selection->setFlags({true, false});
        document->setSelection(selection);
    }
    if (variant == 1) {
        document->setCustomZoomLevel(40.0);
        document->setViewportOffset({1000, 2580});  // an edge of the square and of its hole
    } else {
        document->setCustomZoomLevel(std::min(static_cast<double>(kDrawableWidth) / kSide,
                                              static_cast<double>(kDrawableHeight) / kSide));
    }

    double now = 1.0;
    CanvasRenderer renderer(context, [&now] { return now; });
    renderer.setDocument(document);
    if (renderer.draw(drawable, 1.0) != CanvasRenderer::FrameResult::drawn) {
        state.SkipWithError("the first frame was not drawn");
        return;
    }
    std::vector<double> frames;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(renderer.draw(drawable, 1.0));
        frames.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(frames.begin(), frames.end());
    const double median = frames.empty() ? 0.0 : frames[frames.size() / 2];
    state.counters["median_ms"] = median * 1e3;
    if (median > 0)
        state.counters["vs_baseline"] = kFrameBudgetSeconds / median;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(drawable->byteSize()));
}
BENCHMARK(BM_CanvasFrame)
    ->ArgName("view")  // 0 fit with selection, 1 zoom 40 with selection, 2 unchanged
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
