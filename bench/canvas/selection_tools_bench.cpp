// The selection tools on an 8192 x 8192 RGB 16-bit document, through the real handlers and
// canvas view: a feathered ellipse and a feathered rectangle (replacing the selection) and a
// feathered 200-point lasso with Shift (added to the selection through the combine scratch).
//
// - BM_SelectionToolDragStep: one mouse-move of the drag. It only moves the preview outline
//   (the shape reaches the mask at the release), so it must cost nothing beside the mask.
// - BM_SelectionToolGesture: press, drag and release, with the shape drawn into the mask and
//   the gesture's two undo snapshots (before at the press, after at the release), as the user
//   makes it.
//
// `vs_baseline` compares with a parallel copy in the same process: for the drag step, of one
// mask per step (above 1: a step costs less than copying the mask once); for the gesture, of
// one layer of the document (above 1: the gesture costs less than copying the layer once).

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/Baseline.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "common/BenchApplication.h"
#include "engine/Document.h"
#include "engine/Selection.h"
#include "engine/ToolState.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

enum class Shape { ellipse = 0, lasso = 1, rect = 2 };

Tool toolOf(Shape shape) {
    switch (shape) {
        case Shape::ellipse:
            return Tool::ellipseSelect;
        case Shape::lasso:
            return Tool::lassoSelect;
        case Shape::rect:
            break;
    }
    return Tool::rectangleSelect;
}

struct SelectionBench {
    explicit SelectionBench(Shape shape) : lasso(shape == Shape::lasso) {
        document->setSelection(Selection::create(kSide, kSide, context));
        if (!document->selection())
            return;
        // An active selection away from where the gestures start, so every press draws.
        document->selection()->selectRect(6000, 6000, 1000, 1000, 0, context);
        toolState.setSelectionSettings({8.0f});
        pane.resize(1024, 1024);
        pane.show();
        pane.setDocument(document);
        document->setCustomZoomLevel(0.125);
        document->setViewportOffset({0, 0});
        CanvasView& view = pane.canvasView();
        view.setModifierSource(
            [shift = lasso] { return shift ? Qt::ShiftModifier : Qt::NoModifier; });
        handler = view.handler(toolOf(shape));
        toolContext = {&view, document};
    }

    // View points at zoom 1/8: the whole canvas spans 1024 points.
    void press() { handler->mouseDown({{100, 100}, modifiers(), 1}, toolContext); }
    // Step i of the drag: around a circle for the lasso, a growing box for the others.
    void drag(int i) {
        const double angle = 2 * std::numbers::pi * i / 200;
        const QPointF point =
            lasso ? QPointF(400 + 300 * std::cos(angle), 400 + 300 * std::sin(angle))
                  : QPointF(600 + i % 100, 500 + i % 100);
        handler->mouseDragged({point, modifiers(), 1}, toolContext);
    }
    void release() {
        handler->mouseUp({{700, 600}, modifiers(), 1}, toolContext);
        document->undoStack().setMaxOperations(1);
    }
    Qt::KeyboardModifiers modifiers() const { return lasso ? Qt::ShiftModifier : Qt::NoModifier; }

    const bool hasApplication = (ensureApplication(), true);
    const bool lasso;
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    std::shared_ptr<Document> document =
        Document::createEmpty(QStringLiteral("Bench"), kSide, kSide, ColorMode::rgb16);
    ToolState toolState;
    CanvasPane pane{context, toolState};
    CanvasToolHandler* handler = nullptr;
    ToolContext toolContext;
};

constexpr std::size_t kMaskBytes = static_cast<std::size_t>(kSide * kSide * 2);
// A layer of the RGB 16-bit document: four half floats a pixel.
constexpr std::size_t kLayerBytes = static_cast<std::size_t>(kSide * kSide * 8);

void BM_SelectionToolDragStep(benchmark::State& state) {
    SelectionBench bench(static_cast<Shape>(state.range(0)));
    if (!bench.handler) {
        state.SkipWithError("not enough memory for the mask");
        return;
    }
    const double baseline = parallelCopyBytesPerSecond(kMaskBytes);
    bench.press();
    int step = 0;
    const double seconds = runTimed(state, [&] { bench.drag(step++); });
    bench.release();
    reportVsBaseline(state, kMaskBytes, seconds, baseline);
}
// 0: ellipse, 1: lasso with Shift, 2: rectangle.
BENCHMARK(BM_SelectionToolDragStep)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_SelectionToolGesture(benchmark::State& state) {
    SelectionBench bench(static_cast<Shape>(state.range(0)));
    if (!bench.handler) {
        state.SkipWithError("not enough memory for the mask");
        return;
    }
    const auto gesture = [&] {
        bench.press();
        for (int i = 0; i < (bench.lasso ? 200 : 1); ++i)
            bench.drag(i);
        bench.release();
    };
    gesture();  // the combine scratch and the first snapshots are made outside the timing
    const double baseline = parallelCopyBytesPerSecond(kLayerBytes);
    const double seconds = runTimed(state, gesture);
    reportVsBaseline(state, kLayerBytes, seconds, baseline);
}
// 0: ellipse, 1: lasso with Shift, 2: rectangle.
BENCHMARK(BM_SelectionToolGesture)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
