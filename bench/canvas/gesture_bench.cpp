// The canvas gestures end to end, through the real canvas pane, view and tool handlers (mouse
// events sent to the view as the window system delivers them), each step timed from its event
// to the frame presented after it, on 2048, 8192 and 16384 pixel RGB 16-bit documents of
// three layers in a full-HD view, at fit zoom and at 100% (see common/GestureBench.h for the
// document, the timing and the counters). The undo snapshots a press or a commit takes are
// part of its step, as the handlers take them.
//
// - move: press, one drag step, release;
// - free transform: start (as Edit > Free Transform starts it), one step of a corner-handle
//   scale, one step of a rotation, apply (as Return applies it);
// - magic wand: a click (undone before the next), one step of a tolerance drag (on these varied
//   pixels the region around the seed is small: the whole-layer work around the fill is what
//   shows here, the fill over large photo-like regions is magic_wand_bench's);
// - magic wand over a large region (a smooth gradient on the selected layer, at fit zoom, also
//   on 256 x 256): the press alone (also on a layer changed since the last press), the click,
//   the first drag step after the press, and the steps of a tolerance drag that grows the
//   region and of one that shrinks it;
// - magic wand combining with a selection (add, subtract, intersect) over a large region at fit
//   zoom: the press, a step of a growing drag, the release;
// - a feathered ellipse marquee and a feathered Shift-lasso of 200 points: the release;
// - hand: one pan step (at fit zoom the whole canvas is shown and the pan changes nothing);
// - Fill (no selection: the whole layer) and Invert, through the commands the menus run;
//   Invert also after a pause longer than the device keeps released memory, as a person makes
//   an edit after looking at the picture a while (2048 and 8192 at fit zoom: a pause a step);
// - BM_GestureFrame: one unchanged but redrawn frame of the view, the unit of `vs_frame`.
//
// A drag step moves the pointer between two points a few view points apart, so every step
// changes what is shown. A release or an apply is undone before the next one (untimed), so
// every iteration starts alike.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/GestureBench.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>

#include "canvas/tools/FreeTransformToolHandler.h"
#include "commands/PixelCommands.h"
#include "engine/Selection.h"

namespace velvik::bench {
namespace {

void BM_GestureFrame(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    int frame = 0;
    const double seconds = runTimed(state, [&] { f.canvas.drawNudgedFrame(++frame); });
    if (state.iterations() > 0)
        state.counters["ms_per_frame"] = seconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GestureFrame)->Apply(addGestureCases);

// ---- move ----

void BM_GestureMovePress(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    bool pressed = false;
    f.run(
        state, "move_press",
        [&] {
            canvas.press(point);
            canvas.present();
            pressed = true;
        },
        [&] {
            if (pressed)
                canvas.release(point);
            pressed = false;
            canvas.present();
        });
    canvas.release(point);
}
BENCHMARK(BM_GestureMovePress)->Apply(addGestureCases);

// The steps of a drag: pressed at press and moved once to first before the timing, then moved
// between a and b alternately, one step per iteration; released at a.
void runDragSteps(GestureFixture& f, benchmark::State& state, const char* name, QPointF press,
                  QPointF first, QPointF a, QPointF b) {
    GestureCanvas& canvas = f.canvas;
    canvas.press(press);
    canvas.drag(first);
    canvas.present();
    bool odd = false;
    f.run(state, name, [&] {
        odd = !odd;
        canvas.drag(odd ? b : a);
        canvas.present();
    });
    canvas.release(a);
}

void BM_GestureMoveDragStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    const QPointF point = f.canvas.centre();
    runDragSteps(f, state, "move_drag_step", point, point + QPointF(3, 2), point + QPointF(10, 5),
                 point + QPointF(17, 9));
}
BENCHMARK(BM_GestureMoveDragStep)->Apply(addGestureCases);

void BM_GestureMoveRelease(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    const QPointF end = point + QPointF(25, 15);
    bool moved = false;
    f.run(
        state, "move_release",
        [&] {
            canvas.release(end);
            canvas.present();
            moved = true;
        },
        [&] {
            if (moved)
                f.document->undo();
            canvas.press(point);
            canvas.drag(point + QPointF(10, 5));
            canvas.drag(end);
            canvas.present();
        });
}
BENCHMARK(BM_GestureMoveRelease)->Apply(addGestureCases);

// ---- free transform ----

class TransformGesture {
public:
    explicit TransformGesture(GestureFixture& f) : f_(f) {
        // The bottom right corner where the view can show it: at 100% the view is scrolled
        // to it, as a user would scroll to grab the handle.
        if (f.actualSize) {
            const auto side = static_cast<double>(f.side);
            f.canvas.scrollTo({side, side},
                              {kGestureViewWidth - 300.0, kGestureViewHeight - 200.0});
        }
    }

    // As Edit > Free Transform: open edits end, then the temporary tool is pushed.
    void start() {
        f_.canvas.view().finishOpenEdits();
        f_.toolState.pushTemporaryTool(Tool::freeTransform);
        f_.canvas.present();
    }
    bool isOpen() const { return handler().hasOpenEdit(); }
    void cancel() {
        f_.canvas.view().offerRequest(ToolRequest::cancel);
        f_.canvas.present();
    }
    // As Return: the transform is applied and the tool popped.
    void apply() {
        f_.canvas.view().offerRequest(ToolRequest::confirm);
        f_.canvas.present();
    }
    // Where the bottom right handle is shown.
    QPointF cornerHandle() const {
        const auto side = static_cast<double>(f_.side);
        const QPointF corner = handler().totalTransform().map(QPointF(side, side));
        return *f_.canvas.view().documentToView(corner);
    }

private:
    FreeTransformToolHandler& handler() const {
        return static_cast<FreeTransformToolHandler&>(
            *f_.canvas.view().handler(Tool::freeTransform));
    }

    GestureFixture& f_;
};

void BM_GestureTransformStart(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    TransformGesture transform(f);
    f.run(
        state, "transform_start", [&] { transform.start(); },
        [&] {
            if (transform.isOpen())
                transform.cancel();
        });
    transform.cancel();
}
BENCHMARK(BM_GestureTransformStart)->Apply(addGestureCases);

// A drag from the corner handle: inward, a scale about the opposite corner.
void BM_GestureTransformScaleStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    TransformGesture transform(f);
    transform.start();
    const QPointF handle = transform.cornerHandle();
    runDragSteps(f, state, "transform_scale_step", handle, handle - QPointF(5, 5),
                 handle - QPointF(20, 12), handle - QPointF(27, 18));
    transform.cancel();
}
BENCHMARK(BM_GestureTransformScaleStep)->Apply(addGestureCases);

// A drag from the ring just outside the corner handle: a rotation about the frame's centre.
void BM_GestureTransformRotateStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    TransformGesture transform(f);
    transform.start();
    const QPointF ring = transform.cornerHandle() + QPointF(8, 8);
    runDragSteps(f, state, "transform_rotate_step", ring, ring + QPointF(-4, 4),
                 ring + QPointF(-12, 12), ring + QPointF(-20, 20));
    transform.cancel();
}
BENCHMARK(BM_GestureTransformRotateStep)->Apply(addGestureCases);

void BM_GestureTransformApply(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    TransformGesture transform(f);
    GestureCanvas& canvas = f.canvas;
    bool applied = false;
    f.run(
        state, "transform_apply",
        [&] {
            transform.apply();
            applied = true;
        },
        [&] {
            if (applied)
                f.document->undo();
            transform.start();
            const QPointF handle = transform.cornerHandle();
            canvas.press(handle);
            canvas.drag(handle - QPointF(20, 12));
            canvas.release(handle - QPointF(20, 12));
            canvas.present();
        });
}
BENCHMARK(BM_GestureTransformApply)->Apply(addGestureCases);

// ---- magic wand ----

// A smooth picture on the selected layer: red rises across the width, green a little down the
// height, each with a gentle ripple across the other direction, so that the region around the
// centre at the default tolerance covers most of the image (about two thirds of the width and
// every row) with curved outlines, and grows with every tolerance step until about 52.
void paintSmoothGradient(GestureFixture& f) {
    gpu::Texture& texture = *f.document->selectedLayer()->layer()->texture();
    const auto side = static_cast<double>(f.side);
    tbb::parallel_for(std::int64_t{0}, f.side, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint16_t*>(texture.deviceRow(y));
        const double v = static_cast<double>(y) / side;
        for (std::int64_t x = 0; x < f.side; ++x) {
            const double u = static_cast<double>(x) / side;
            const double rgba[4] = {0.2 + 0.4 * u + 0.015 * std::sin(8 * std::numbers::pi * v),
                                    0.35 + 0.1 * v + 0.01 * std::sin(6 * std::numbers::pi * u), 0.5,
                                    1.0};
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = gpu::floatToHalf(static_cast<float>(rgba[c]));
        }
    });
    texture.markChanged();
    f.document->setNeedsCompositing(true);
    f.canvas.present();
}

// Clicks with the wand, over the fixture's picture or, with smooth, over a smooth gradient
// whose region covers most of the image.
void runWandClicks(benchmark::State& state, const char* name, bool smooth) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    if (smooth)
        paintSmoothGradient(f);
    f.toolState.selectTool(Tool::magicWand);
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    // Each click is undone before the next (untimed): a click inside the selection it made
    // would move that selection instead of running the wand.
    bool clicked = false;
    f.run(
        state, name,
        [&] {
            canvas.press(point);
            canvas.release(point);
            canvas.present();
            clicked = true;
        },
        [&] {
            if (clicked)
                f.document->undo();
            clicked = false;
            canvas.present();
        });
}

void BM_GestureWandClick(benchmark::State& state) {
    runWandClicks(state, "wand_click", false);
}
BENCHMARK(BM_GestureWandClick)->Apply(addGestureCases);

// The first step of a tolerance drag also ranks the sample's colours against the seed, once
// per gesture; it runs before the timing, which measures the steps a drag is made of.
void BM_GestureWandToleranceStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    f.toolState.selectTool(Tool::magicWand);
    const QPointF point = f.canvas.centre();
    runDragSteps(f, state, "wand_tolerance_step", point, point + QPointF(0, 1),
                 point + QPointF(6, 0), point + QPointF(12, 0));
}
BENCHMARK(BM_GestureWandToleranceStep)->Apply(addGestureCases);

// ---- magic wand over a large region ----

// The sides the large-region cases run at, at fit zoom: 256 (the small document a gesture is
// compared with), then 2048 (the reference of vs_2048), 8192 and 16384.
void addWandRegionCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"side", "zoom100"});
    for (const std::int64_t side : {256, 2048, 8192, 16384})
        benchmark->Args({side, 0});
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The press alone, to the frame that shows its selection; the release and the undo that
// follow each press are untimed. With editBetween, the layer changes between presses (one
// pixel's change recorded, untimed), so that the wand cannot reuse what it took of the layer at
// the last press.
void runWandRegionPresses(benchmark::State& state, const char* name, bool editBetween) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    paintSmoothGradient(f);
    f.toolState.selectTool(Tool::magicWand);
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    const gpu::Texture& layer = *f.document->selectedLayer()->layer()->texture();
    bool pressed = false;
    f.run(
        state, name,
        [&] {
            canvas.press(point);
            canvas.present();
            pressed = true;
        },
        [&] {
            if (pressed) {
                canvas.release(point);
                f.document->undo();
            }
            pressed = false;
            if (editBetween)
                layer.markChanged(gpu::Region{{0, 0}, {1, 1}});
            canvas.present();
        });
    if (pressed)
        canvas.release(point);
}

void BM_GestureWandRegionPress(benchmark::State& state) {
    runWandRegionPresses(state, "wand_region_press", false);
}
BENCHMARK(BM_GestureWandRegionPress)->Apply(addWandRegionCases);

void BM_GestureWandRegionPressAfterEdit(benchmark::State& state) {
    runWandRegionPresses(state, "wand_region_press_after_edit", true);
}
BENCHMARK(BM_GestureWandRegionPressAfterEdit)->Apply(addWandRegionCases);

// The press and the release of a click, as BM_GestureWandClick, over the large region.
void BM_GestureWandRegionClick(benchmark::State& state) {
    runWandClicks(state, "wand_region_click", true);
}
BENCHMARK(BM_GestureWandRegionClick)->Apply(addWandRegionCases);

// The steps of a tolerance drag, one view point each: growing (each step one more than the
// last, from 33 to 48 and again), or shrinking (from 48 to 33 and again); one step in 16 goes
// the other way by 15. The first step after the press is timed in the press's own case below.
void runWandRegionSteps(benchmark::State& state, const char* name, int direction) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    paintSmoothGradient(f);
    f.toolState.selectTool(Tool::magicWand);
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    constexpr int kSteps = 16;
    int step = 0;
    const auto at = [&](int k) { return point + QPointF(direction > 0 ? 1 + k : kSteps - k, 0); };
    canvas.press(point);
    canvas.drag(at(0));
    canvas.present();
    f.run(state, name, [&] {
        step = (step + 1) % kSteps;
        canvas.drag(at(step));
        canvas.present();
    });
    canvas.release(at(step));
}

void BM_GestureWandRegionGrowStep(benchmark::State& state) {
    runWandRegionSteps(state, "wand_region_grow_step", 1);
}
BENCHMARK(BM_GestureWandRegionGrowStep)->Apply(addWandRegionCases);

void BM_GestureWandRegionShrinkStep(benchmark::State& state) {
    runWandRegionSteps(state, "wand_region_shrink_step", -1);
}
BENCHMARK(BM_GestureWandRegionShrinkStep)->Apply(addWandRegionCases);

// The press and the first step of the drag after it, to the frame that shows it (the press
// untimed): the first step must cost no more than the ones after it.
void BM_GestureWandRegionFirstStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    paintSmoothGradient(f);
    f.toolState.selectTool(Tool::magicWand);
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    bool pressed = false;
    f.run(
        state, "wand_region_first_step",
        [&] {
            canvas.drag(point + QPointF(1, 0));
            canvas.present();
        },
        [&] {
            if (pressed) {
                canvas.release(point + QPointF(1, 0));
                f.document->undo();
            }
            canvas.present();
            canvas.press(point);
            canvas.present();
            pressed = true;
        });
    if (pressed)
        canvas.release(point + QPointF(1, 0));
}
BENCHMARK(BM_GestureWandRegionFirstStep)->Apply(addWandRegionCases);

// ---- magic wand combining with a selection over a large region ----

// The combine modes at fit zoom on 2048 (the reference of vs_2048), 8192 and 16384 pixels a
// side: 1 adds (Shift), 2 subtracts (Alt), 3 intersects (both). The document is the background
// alone, painted with the smooth gradient, so that the 16384 cases fit beside other work
// (about 9 GB at their peak).
void addWandCombineCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"side", "zoom100", "mode"});
    for (const std::int64_t side : {2048, 8192, 16384})
        for (const std::int64_t mode : {1, 2, 3})
            benchmark->Args({side, 0, mode});
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

Qt::KeyboardModifiers combineModifiers(std::int64_t mode) {
    return mode == 1   ? Qt::KeyboardModifiers(Qt::ShiftModifier)
           : mode == 2 ? Qt::KeyboardModifiers(Qt::AltModifier)
                       : Qt::ShiftModifier | Qt::AltModifier;
}

// The case's document with the wand chosen, a selection across the middle third of the width
// and half the height (crossing the region around the centre, so that every mode changes
// it) and the case's modifiers held; false when the case is skipped.
bool prepareWandCombine(GestureFixture& f, benchmark::State& state) {
    if (!f.ready())
        return false;
    paintSmoothGradient(f);
    f.document->setSelection(Selection::create(f.side, f.side, f.context));
    const std::shared_ptr<Selection>& selection = f.document->selection();
    if (!selection ||
        !selection->selectRect(f.side / 3, f.side / 4, f.side / 3, f.side / 2, 0, f.context)) {
        state.SkipWithError("the device cannot hold the selection");
        return false;
    }
    f.toolState.selectTool(Tool::magicWand);
    f.canvas.setModifiers(combineModifiers(state.range(2)));
    f.canvas.present();
    return true;
}

// The press alone, to the frame that shows its result; the release and the undo that follow
// each press (back to the selection before it) are untimed.
void BM_GestureWandCombinePress(benchmark::State& state) {
    GestureFixture f(state, true);
    if (!prepareWandCombine(f, state))
        return;
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    bool pressed = false;
    f.run(
        state, "wand_combine_press",
        [&] {
            canvas.press(point);
            canvas.present();
            pressed = true;
        },
        [&] {
            if (pressed) {
                canvas.release(point);
                f.document->undo();
            }
            pressed = false;
            canvas.present();
        });
    if (pressed)
        canvas.release(point);
}
BENCHMARK(BM_GestureWandCombinePress)->Apply(addWandCombineCases);

// The steps of a growing tolerance drag, as BM_GestureWandRegionGrowStep, combining.
void BM_GestureWandCombineStep(benchmark::State& state) {
    GestureFixture f(state, true);
    if (!prepareWandCombine(f, state))
        return;
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    constexpr int kSteps = 16;
    int step = 0;
    const auto at = [&](int k) { return point + QPointF(1 + k, 0); };
    canvas.press(point);
    canvas.drag(at(0));
    canvas.present();
    f.run(state, "wand_combine_step", [&] {
        step = (step + 1) % kSteps;
        canvas.drag(at(step));
        canvas.present();
    });
    canvas.release(at(step));
}
BENCHMARK(BM_GestureWandCombineStep)->Apply(addWandCombineCases);

// The release of a combining press: the full-resolution region combined and recorded, to the
// frame that shows it (the press untimed, the undo after each release untimed).
void BM_GestureWandCombineRelease(benchmark::State& state) {
    GestureFixture f(state, true);
    if (!prepareWandCombine(f, state))
        return;
    GestureCanvas& canvas = f.canvas;
    const QPointF point = canvas.centre();
    bool released = false;
    f.run(
        state, "wand_combine_release",
        [&] {
            canvas.release(point);
            canvas.present();
            released = true;
        },
        [&] {
            if (released)
                f.document->undo();
            canvas.present();
            canvas.press(point);
            canvas.present();
        });
}
BENCHMARK(BM_GestureWandCombineRelease)->Apply(addWandCombineCases);

// ---- feathered selections ----

// An 8-pixel feather, and a selection already there away from where the gestures run, so
// that every release combines with it.
void prepareSelection(GestureFixture& f, Tool tool) {
    f.toolState.setSelectionSettings({8.0f});
    f.document->setSelection(Selection::create(f.side, f.side, f.context));
    if (const std::shared_ptr<Selection>& selection = f.document->selection())
        selection->selectRect(0, 0, f.side / 16, f.side / 16, 0, f.context);
    f.toolState.selectTool(tool);
}

void BM_GestureMarqueeRelease(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    prepareSelection(f, Tool::ellipseSelect);
    GestureCanvas& canvas = f.canvas;
    const QPointF start = canvas.centre() - QPointF(400, 300);
    const QPointF end = canvas.centre() + QPointF(400, 300);
    f.run(
        state, "marquee_release",
        [&] {
            canvas.release(end);
            canvas.present();
        },
        [&] {
            canvas.press(start);
            canvas.drag((start + end) / 2);
            canvas.drag(end);
            canvas.present();
        });
}
BENCHMARK(BM_GestureMarqueeRelease)->Apply(addGestureCases);

void BM_GestureLassoRelease(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    prepareSelection(f, Tool::lassoSelect);
    GestureCanvas& canvas = f.canvas;
    canvas.setModifiers(Qt::ShiftModifier);
    const QPointF centre = canvas.centre();
    const auto around = [&](int i) {
        const double angle = 2 * std::numbers::pi * i / 200;
        return centre + QPointF(400 * std::cos(angle), 300 * std::sin(angle));
    };
    f.run(
        state, "lasso_release",
        [&] {
            canvas.release(around(200));
            canvas.present();
        },
        [&] {
            canvas.press(around(0));
            for (int i = 1; i < 200; ++i)
                canvas.drag(around(i));
            canvas.present();
        });
}
BENCHMARK(BM_GestureLassoRelease)->Apply(addGestureCases);

// ---- hand ----

void BM_GestureHandPanStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    f.toolState.selectTool(Tool::hand);
    const QPointF point = f.canvas.centre();
    runDragSteps(f, state, "hand_pan_step", point, point + QPointF(2, 1), point + QPointF(10, 6),
                 point + QPointF(17, 10));
}
BENCHMARK(BM_GestureHandPanStep)->Apply(addGestureCases);

// ---- menu commands ----

void BM_GestureFill(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    bool odd = false;
    f.run(
        state, "fill",
        [&] {
            // Two colours in turn, so every fill changes the layer.
            odd = !odd;
            f.canvas.pressShortcut();
            fill(*f.document,
                 odd ? gpu::Rgba{0.9f, 0.3f, 0.1f, 1.0f} : gpu::Rgba{0.1f, 0.3f, 0.9f, 1.0f},
                 std::nullopt, f.context);
            f.canvas.present();
        },
        NothingToPrepare{});
}
BENCHMARK(BM_GestureFill)->Apply(addGestureCases);

// Invert through the command the menu runs, each step after prepare.
template <class Prepare>
void runInvert(benchmark::State& state, const std::string& step, const Prepare& prepare) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    f.run(
        state, step,
        [&] {
            f.canvas.pressShortcut();
            invert(*f.document, f.context);
            f.canvas.present();
        },
        prepare);
}

void BM_GestureInvert(benchmark::State& state) {
    runInvert(state, "invert", NothingToPrepare{});
}
BENCHMARK(BM_GestureInvert)->Apply(addGestureCases);

void BM_GestureInvertAfterPause(benchmark::State& state) {
    const auto pause = gpu::MemoryKeeping{}.duration + std::chrono::seconds(1);
    runInvert(state, "invert after a pause", [pause] { std::this_thread::sleep_for(pause); });
}
BENCHMARK(BM_GestureInvertAfterPause)
    ->ArgNames({"side", "zoom100"})
    ->Args({kGestureReferenceSide, 0})
    ->Args({8192, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
