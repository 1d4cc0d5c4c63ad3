// The canvas view's paint path for one full-HD frame: the renderer drawing into the drawable
// and the drawable presented through QPainter, as the widget paints it, at fit zoom and at
// 400%. Each frame is made to differ from the last (a one-pixel change of offset or a
// millionth of zoom), so that the renderer really draws every time.
//
// `vs_baseline` compares the frame's bytes per second with a parallel copy of the same bytes
// in the same process; `ms_per_frame` is the mean time of one paint (budget: under 8 ms).

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/Baseline.h"

#include <QImage>

#include <memory>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "common/BenchApplication.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/ToolState.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kCanvasSide = 4096;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

std::shared_ptr<Document> makeDocument(const gpu::GpuContext& context) {
    auto document = Document::create(QStringLiteral("Bench"), kCanvasSide, kCanvasSide,
                                     ColorMode::rgb16, context);
    if (!document)
        return nullptr;
    // A half transparent layer, so the checkerboard is blended in every frame.
    for (const auto& layer : Document::allLayers(document->rootNodes()))
        context.clear(*layer->texture(), document->colorMode(), {0.8f, 0.4f, 0.2f, 0.5f});
    document->setNeedsCompositing(true);
    return document;
}

void BM_CanvasViewPaint(benchmark::State& state) {
    ensureApplication();
    const bool zoomed = state.range(0) != 0;
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    std::shared_ptr<Document> document = makeDocument(context);
    if (!document) {
        state.SkipWithError("not enough memory for the textures");
        return;
    }
    ToolState toolState;
    CanvasPane pane(context, toolState);
    pane.resize(kViewWidth, kViewHeight);
    pane.show();
    pane.setDocument(document);
    CanvasView& view = pane.canvasView();
    if (zoomed) {
        document->setCustomZoomLevel(4.0);
        document->setViewportOffset({1000, 1000});
    } else {
        view.zoomToFit();
    }
    const double zoom = document->zoom();
    QImage target(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    view.render(&target);  // the first frame composites the document

    const std::size_t frameBytes = static_cast<std::size_t>(kViewWidth) * kViewHeight * 4;
    const double baseline = 2.0 * parallelCopyBytesPerSecond(frameBytes);
    bool odd = false;
    const double seconds = runTimed(state, [&] {
        odd = !odd;
        if (zoomed)
            document->setViewportOffset({odd ? 1001.0 : 1000.0, 1000});
        else
            document->setCustomZoomLevel(odd ? zoom * (1 - 1e-6) : zoom);
        view.render(&target);
    });
    // Each frame reads the drawable and writes the window's pixels.
    reportVsBaseline(state, 2 * frameBytes, seconds, baseline);
    if (state.iterations() > 0)
        state.counters["ms_per_frame"] = seconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CanvasViewPaint)
    ->ArgName("zoom400")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
