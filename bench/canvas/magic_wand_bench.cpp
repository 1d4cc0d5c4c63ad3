// The magic wand on an 8192 x 8192 photo-like layer, 8-bit or 16-bit RGB, through the real
// handler and canvas view: a contiguous click (press and release, with its undo snapshots, as
// the user makes it) and one step of a tolerance drag (the selection recomputed at a new
// tolerance). Reported in megapixels of the layer per second, and as `vs_baseline`: the
// layer's bytes per second over those of a parallel copy of the layer in the same process
// (above 1: a click or step costs less than copying the layer once).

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
#include "gpu/Half.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// Broad soft shapes with a finer ripple and a little grain, per channel: regions at the
// default tolerance are large and their outlines ragged, as in a photograph.
// An 8-bit layer stores the values, a 16-bit one (half floats) the same values over 255.
void paintPhotoLike(gpu::Texture& texture, bool sixteenBit) {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, kSide), [&](const auto& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(texture.deviceRow(y));
            auto* halves = reinterpret_cast<std::uint16_t*>(texture.deviceRow(y));
            const auto store = [&](std::int64_t index, double value) {
                if (sixteenBit)
                    halves[index] = gpu::floatToHalf(static_cast<float>(value / 255));
                else
                    row[index] = static_cast<std::uint8_t>(value);
            };
            for (std::int64_t x = 0; x < kSide; ++x) {
                const double fx = static_cast<double>(x), fy = static_cast<double>(y);
                const double broad = 70 * std::sin(fx / 900) * std::cos(fy / 650);
                const double ripple = 18 * std::sin((fx + 2 * fy) / 120);
                const auto hash = static_cast<std::uint32_t>((x * 73856093) ^ (y * 19349663));
                const double grain = static_cast<double>((hash >> 7) % 9) - 4;
                for (int c = 0; c < 3; ++c) {
                    const double value = 128 + broad + ripple * (c == 1 ? 0.5 : 1) + grain + 6 * c;
                    store(4 * x + c, std::clamp(value, 0.0, 255.0));
                }
                store(4 * x + 3, 255);
            }
        }
    });
}

struct WandBench {
    explicit WandBench(bool sixteenBit) {
        document = Document::create(QStringLiteral("Bench"), kSide, kSide,
                                    sixteenBit ? ColorMode::rgb16 : ColorMode::rgb8, context);
        if (!document)
            return;
        gpu::Texture& layer = *document->selectedLayer()->layer()->texture();
        layerBytes = static_cast<std::size_t>(kSide * kSide) * layer.bytesPerPixel();
        paintPhotoLike(layer, sixteenBit);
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
    std::size_t layerBytes = 0;
    CanvasToolHandler* handler = nullptr;
};

void report(benchmark::State& state, const WandBench& bench, double seconds, double baseline) {
    const double pixels = static_cast<double>(kSide * kSide);
    reportVsBaseline(state, bench.layerBytes, seconds, baseline);
    if (seconds > 0)
        state.counters["megapixels_per_second"] =
            pixels / 1e6 * static_cast<double>(state.iterations()) / seconds;
}

// The seed at view point (300, 300) is document pixel (2400, 2400).
constexpr QPointF kSeed(300, 300);

void BM_MagicWandClick(benchmark::State& state) {
    WandBench bench(state.range(0) == 16);
    if (!bench.handler) {
        state.SkipWithError("not enough memory for the document");
        return;
    }
    const double baseline = parallelCopyBytesPerSecond(bench.layerBytes);
    const ToolContext context = bench.toolContext();
    const auto click = [&] {
        bench.handler->mouseDown({kSeed, Qt::NoModifier, 1}, context);
        bench.handler->mouseUp({kSeed, Qt::NoModifier, 1}, context);
        bench.document->undoStack().setMaxOperations(1);
    };
    // The document's first click also makes its selection mask, once for the document's
    // life; it runs before the timing, which measures the clicks that follow.
    click();
    const double seconds = runTimed(state, click);
    report(state, bench, seconds, baseline);
}
BENCHMARK(BM_MagicWandClick)
    ->ArgName("bits")
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each step moves the pointer one view point, so each re-runs at a new tolerance. The first
// step of a drag also ranks the sample's colours against the seed (once per gesture, so that
// a plain click never pays for it); it runs before the timing, which measures the steps a
// drag is made of.
void BM_MagicWandToleranceDragStep(benchmark::State& state) {
    WandBench bench(state.range(0) == 16);
    if (!bench.handler) {
        state.SkipWithError("not enough memory for the document");
        return;
    }
    const double baseline = parallelCopyBytesPerSecond(bench.layerBytes);
    const ToolContext context = bench.toolContext();
    bench.handler->mouseDown({kSeed, Qt::NoModifier, 1}, context);
    bench.handler->mouseDragged({kSeed + QPointF(0, 1), Qt::NoModifier, 1}, context);
    int step = 0;
    const double seconds = runTimed(state, [&] {
        step = (step + 1) % 8;
        bench.handler->mouseDragged({kSeed + QPointF(step, 0), Qt::NoModifier, 1}, context);
    });
    bench.handler->mouseUp({kSeed, Qt::NoModifier, 1}, context);
    report(state, bench, seconds, baseline);
}
BENCHMARK(BM_MagicWandToleranceDragStep)
    ->ArgName("bits")
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
