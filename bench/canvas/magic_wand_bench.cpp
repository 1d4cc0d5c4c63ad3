// The magic wand on an 8192 x 8192 photo-like layer, through the real handler and canvas
// view: a contiguous click (press and release, with its undo snapshots, as the user makes it)
// and one step of a tolerance drag (the selection recomputed at a new tolerance). Reported in
// megapixels of the layer per second.

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "common/Baseline.h"
#include "common/BenchApplication.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/ToolState.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// Broad soft shapes with a finer ripple and a little grain, per channel: regions at the
// default tolerance are large and their outlines ragged, as in a photograph.
void paintPhotoLike(gpu::Texture& texture) {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, kSide), [&](const auto& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(texture.deviceRow(y));
            for (std::int64_t x = 0; x < kSide; ++x) {
                const double fx = static_cast<double>(x), fy = static_cast<double>(y);
                const double broad = 70 * std::sin(fx / 900) * std::cos(fy / 650);
                const double ripple = 18 * std::sin((fx + 2 * fy) / 120);
                const auto hash = static_cast<std::uint32_t>((x * 73856093) ^ (y * 19349663));
                const double grain = static_cast<double>((hash >> 7) % 9) - 4;
                for (int c = 0; c < 3; ++c) {
                    const double value = 128 + broad + ripple * (c == 1 ? 0.5 : 1) + grain + 6 * c;
                    row[4 * x + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
                }
                row[4 * x + 3] = 255;
            }
        }
    });
}

struct WandBench {
    WandBench() {
        document =
            Document::create(QStringLiteral("Bench"), kSide, kSide, ColorMode::rgb8, context);
        if (!document)
            return;
        paintPhotoLike(*document->selectedLayer()->layer()->texture());
        pane.resize(1024, 1024);
        pane.show();
        pane.setDocument(document);
        document->setCustomZoomLevel(0.125);
        document->setViewportOffset({0, 0});
        view().setModifierSource([] { return Qt::NoModifier; });
        toolState.selectTool(Tool::magicWand);
        handler = view().handler(Tool::magicWand);
    }
    CanvasView& view() { return pane.canvasView(); }
    ToolContext toolContext() { return {&view(), document}; }

    // The application before any widget.
    const bool hasApplication = (ensureApplication(), true);
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    ToolState toolState;
    CanvasPane pane{context, toolState};
    std::shared_ptr<Document> document;
    CanvasToolHandler* handler = nullptr;
};

void reportMegapixels(benchmark::State& state, double seconds) {
    const double pixels = static_cast<double>(kSide * kSide);
    state.SetBytesProcessed(static_cast<std::int64_t>(4 * pixels) * state.iterations());
    if (seconds > 0)
        state.counters["megapixels_per_second"] =
            pixels / 1e6 * static_cast<double>(state.iterations()) / seconds;
}

// The seed at view point (300, 300) is document pixel (2400, 2400).
constexpr QPointF kSeed(300, 300);

void BM_MagicWandClick(benchmark::State& state) {
    WandBench bench;
    if (!bench.handler) {
        state.SkipWithError("not enough memory for the document");
        return;
    }
    const ToolContext context = bench.toolContext();
    const double seconds = runTimed(state, [&] {
        bench.handler->mouseDown({kSeed, Qt::NoModifier, 1}, context);
        bench.handler->mouseUp({kSeed, Qt::NoModifier, 1}, context);
        bench.document->undoStack().setMaxOperations(1);
    });
    reportMegapixels(state, seconds);
}
BENCHMARK(BM_MagicWandClick)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each step moves the pointer one view point, so each re-runs at a new tolerance. The first
// step of a drag also ranks the sample's colours against the seed (once per gesture, so that
// a plain click never pays for it); it runs before the timing, which measures the steps a
// drag is made of.
void BM_MagicWandToleranceDragStep(benchmark::State& state) {
    WandBench bench;
    if (!bench.handler) {
        state.SkipWithError("not enough memory for the document");
        return;
    }
    const ToolContext context = bench.toolContext();
    bench.handler->mouseDown({kSeed, Qt::NoModifier, 1}, context);
    bench.handler->mouseDragged({kSeed + QPointF(0, 1), Qt::NoModifier, 1}, context);
    int step = 0;
    const double seconds = runTimed(state, [&] {
        step = (step + 1) % 8;
        bench.handler->mouseDragged({kSeed + QPointF(step, 0), Qt::NoModifier, 1}, context);
    });
    bench.handler->mouseUp({kSeed, Qt::NoModifier, 1}, context);
    reportMegapixels(state, seconds);
}
BENCHMARK(BM_MagicWandToleranceDragStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
