// One step of the selection tools on an 8192 x 8192 document, through the real handlers and
// canvas view: the release of a feathered ellipse (replacing the selection) and the release of
// a 200-point lasso with Shift (added to the selection through a temporary mask). Each
// gesture also takes its undo snapshots, as it does for the user.
//
// `vs_baseline` compares the mask's bytes per second with a parallel copy of the same bytes
// in the same process.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/Baseline.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "canvas/BenchApplication.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "engine/Document.h"
#include "engine/Selection.h"
#include "engine/ToolState.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

void BM_SelectionToolStep(benchmark::State& state) {
    ensureApplication();
    const bool lasso = state.range(0) != 0;
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = Document::createEmpty(QStringLiteral("Bench"), kSide, kSide, ColorMode::rgb8);
    document->setSelection(Selection::create(kSide, kSide, context));
    if (!document->selection()) {
        state.SkipWithError("not enough memory for the mask");
        return;
    }
    // An active selection away from where the gestures start, so every press draws a shape.
    document->selection()->selectRect(6000, 6000, 1000, 1000, 0, context);
    ToolState toolState;
    toolState.setSelectionSettings({8.0f});
    CanvasPane pane(context, toolState);
    pane.resize(1024, 1024);
    pane.show();
    pane.setDocument(document);
    document->setCustomZoomLevel(0.125);
    document->setViewportOffset({0, 0});
    CanvasView& view = pane.canvasView();
    view.setModifierSource([lasso] { return lasso ? Qt::ShiftModifier : Qt::NoModifier; });
    const Tool tool = lasso ? Tool::lassoSelect : Tool::ellipseSelect;
    CanvasToolHandler* handler = view.handler(tool);
    if (!handler) {
        state.SkipWithError("no handler");
        return;
    }
    const ToolContext toolContext{&view, document};
    const Qt::KeyboardModifiers modifiers = lasso ? Qt::ShiftModifier : Qt::NoModifier;

    // View points at zoom 1/8: the whole canvas spans 1024 points.
    const auto gesture = [&] {
        handler->mouseDown({{100, 100}, modifiers, 1}, toolContext);
        if (lasso) {
            for (int i = 0; i < 200; ++i) {
                const double angle = 2 * std::numbers::pi * i / 200;
                handler->mouseDragged(
                    {{400 + 300 * std::cos(angle), 400 + 300 * std::sin(angle)}, modifiers, 1},
                    toolContext);
            }
        } else {
            handler->mouseDragged({{700, 600}, modifiers, 1}, toolContext);
        }
        handler->mouseUp({{700, 600}, modifiers, 1}, toolContext);
        document->undoStack().setMaxOperations(1);
    };
    gesture();

    const std::size_t maskBytes = static_cast<std::size_t>(kSide * kSide * 2);
    const double baseline = 2.0 * parallelCopyBytesPerSecond(maskBytes);
    const double seconds = runTimed(state, gesture);
    reportVsBaseline(state, 2 * maskBytes, seconds, baseline);
}
BENCHMARK(BM_SelectionToolStep)
    ->ArgName("lasso")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
