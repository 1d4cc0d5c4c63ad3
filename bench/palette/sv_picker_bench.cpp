// The colour picker's saturation-brightness square: what one pointer move of a drag costs (the
// model write and the repaint from the cached gradient) against what a hue change costs (a new
// gradient). A drag must stay far below one display frame.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include "palette/ColorPickerModel.h"
#include "palette/SVPicker.h"

namespace {

// Widgets need an application object; the benchmarks draw offscreen.
void ensureApplication() {
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_palette";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
}

void BM_SVPickerDragStep(benchmark::State& state) {
    ensureApplication();
    velvik::ColorPickerModel model;
    model.setHue(200);
    velvik::SVPicker square(model);
    QImage target(square.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const QPointF at(step % 256, 255 - step % 256);
        QMouseEvent move(QEvent::MouseMove, at, square.mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&square, &move);
        square.render(&target);
        benchmark::DoNotOptimize(target.constBits());
        ++step;
    }
    state.counters["gradients_built"] = square.imageBuildCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SVPickerDragStep);

void BM_SVPickerGradientForNewHue(benchmark::State& state) {
    double hue = 0;
    for (auto _ : state) {
        const QImage image = velvik::SVPicker::makeImage(hue);
        benchmark::DoNotOptimize(image.constBits());
        hue += 0.1;
    }
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_SVPickerGradientForNewHue);

}  // namespace
