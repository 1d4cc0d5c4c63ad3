// The gestures of the Levels window and of the inspector's opacity control end to end, beside
// the real canvas pane: each step timed from the control's action to the canvas frame
// presented after it, on 2048, 8192 and 16384 pixel RGB 16-bit documents of three layers in a
// full-HD view, at fit zoom and at 100% (see common/GestureBench.h for the document, the
// timing and the counters; the canvas's own gestures are in bench_canvas).
//
// - Levels: the window opened (as Image > Adjustments > Levels opens it), one step of a drag of
//   the black point slider, OK (which records the undo step);
// - opacity: one step of a drag of the opacity slider of the layer's property section.
//
// The sliders are driven as a mouse drag drives them: held down, then moved to a position
// (QAbstractSlider's own press, move and release signals), two positions in turn.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/GestureBench.h"

#include <QPushButton>
#include <QSlider>

#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "panels/NodePropertiesSection.h"
#include "panels/SliderDropdown.h"

namespace velvik::bench {
namespace {

// A slider held down and moved between two positions, half and nine sixteenths of the way
// along, in turn; each move is followed by the canvas frame.
class SliderDrag {
public:
    SliderDrag(QSlider& slider, GestureCanvas& canvas) : slider_(slider), canvas_(canvas) {}
    void hold(bool down) {
        slider_.setSliderDown(down);
        canvas_.present();
    }
    void operator()() const {
        odd_ = !odd_;
        const int span = slider_.maximum() - slider_.minimum();
        slider_.setSliderPosition(slider_.minimum() + (odd_ ? span * 9 / 16 : span / 2));
        canvas_.present();
    }

private:
    QSlider& slider_;
    GestureCanvas& canvas_;
    mutable bool odd_ = false;
};

// The window as the shell makes it: one per process, presented for the active document and
// previewing on its canvas. Its histogram is counted on Qt's thread pool and delivered when
// the main loop next runs.
struct LevelsGesture {
    explicit LevelsGesture(GestureFixture& f) : f(f) {
        window.setCanvasLookup([&f](const Document&) { return &f.canvas.view(); });
    }
    void open() {
        window.present(f.document);
        f.canvas.present();
    }
    void cancel() {
        window.cancel();
        f.canvas.present();
    }

    GestureFixture& f;
    LevelsWindow window{f.context};
};

void BM_GestureLevelsOpen(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    LevelsGesture levels(f);
    f.run(
        state, "levels_open", [&] { levels.open(); },
        [&] {
            if (levels.window.isAdjusting())
                levels.cancel();
        });
    levels.cancel();
}
BENCHMARK(BM_GestureLevelsOpen)->Apply(addGestureCases);

void BM_GestureLevelsSliderStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    LevelsGesture levels(f);
    levels.open();
    SliderDrag drag(*levels.window.blackRow()->slider(), f.canvas);
    drag.hold(true);
    f.run(state, "levels_slider_step", drag);
    drag.hold(false);
    levels.cancel();
}
BENCHMARK(BM_GestureLevelsSliderStep)->Apply(addGestureCases);

void BM_GestureLevelsOk(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    LevelsGesture levels(f);
    bool applied = false;
    f.run(
        state, "levels_ok",
        [&] {
            GestureCanvas::click(*levels.window.okButton());
            f.canvas.present();
            applied = true;
        },
        [&] {
            if (applied)
                f.document->undo();
            levels.open();
            SliderDrag drag(*levels.window.blackRow()->slider(), f.canvas);
            drag.hold(true);
            drag();
            drag.hold(false);
        });
}
BENCHMARK(BM_GestureLevelsOk)->Apply(addGestureCases);

// The selected layer's property section, shown in a window of its own as the inspector shows
// it, with the opacity control's slider dropped down.
void BM_GestureOpacityStep(benchmark::State& state) {
    GestureFixture f(state);
    if (!f.ready())
        return;
    panels::NodePropertiesSection section(*f.document, *f.document->selectedLayer());
    section.show();
    panels::SliderDropdown& control = *section.opacityControl();
    control.togglePanel();
    if (!control.panel()) {
        state.SkipWithError("the opacity slider did not drop down");
        return;
    }
    SliderDrag drag(*control.panel()->slider(), f.canvas);
    drag.hold(true);
    f.run(state, "opacity_step", drag);
    drag.hold(false);
}
BENCHMARK(BM_GestureOpacityStep)->Apply(addGestureCases);

}  // namespace
}  // namespace velvik::bench
