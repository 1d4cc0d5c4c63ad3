#pragma once

// What the end-to-end gesture benchmarks share: a document as a user edits it, the real canvas
// pane in a full-HD view, input events sent as the window system delivers them, the frame the
// widget presents after them, and the ratios every step reports.
//
// A gesture document is RGB 16-bit and square (2048, 8192 or 16384 pixels a side): an opaque
// "Background" and two layers of varied, partly transparent pixels above it, the top one with
// a varied layer mask; the middle layer is selected. The view is 1920 x 1080, at fit zoom or
// at 100% (showing the document's centre).
//
// Each step is timed from the input event (or the call the menu or control makes) to the
// frame presented after it: posted work runs (a handler's follow-up on the next turn, the
// widget's update request, which paints through the backing store), then the canvas view is
// rendered as its paint event draws it. One untimed run of the step comes first: the first
// gesture of a session faults in the memory that later ones reuse.
//
// Counters, each in the same process and run:
// - `vs_baseline`: one layer's bytes per second of the step over a parallel copy of those
//   bytes (so 0.5 is a step that costs two copies of the layer);
// - `vs_2048`: the step's time over the same step's time, at the same zoom, on 2048 x 2048
//   (present when that case ran before in this run);
// - `vs_frame`: the step's time over one unchanged but redrawn frame of the same view;
// - `ms_per_step`: the mean time of one step.
//
// A case skips itself with an error when the system has less memory available than it needs
// (about 5 GB on 8192 x 8192, 22 GB on 16384 x 16384; a third of that on the background
// alone); `--benchmark_filter` on the name's `side:` leaves sizes out.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/Baseline.h"
#include "common/VariedPixels.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "common/BenchApplication.h"
#include "engine/BackgroundCompressor.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "engine/ToolState.h"
#include "gpu/DeviceMemoryPool.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"

namespace velvik::bench {

constexpr int kGestureViewWidth = 1920;
constexpr int kGestureViewHeight = 1080;
constexpr std::int64_t kGestureReferenceSide = 2048;

// The sides and zooms every gesture step runs at, 2048 first so that the larger sides find its
// times; the side and zoom are in the name (side:16384 can be filtered out).
inline void addGestureCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"side", "zoom100"});
    for (const std::int64_t side : {std::int64_t{2048}, std::int64_t{8192}, std::int64_t{16384}})
        for (const std::int64_t actualSize : {0, 1})
            benchmark->Args({side, actualSize});
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The memory the system can still give (MemAvailable), or none when it cannot be read.
inline std::optional<std::size_t> availableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return std::nullopt;
}

// What a case needs at most, as measured on 8192 x 8192 (at most 58 bytes a pixel over every
// case): the three layers and their reduced levels, the mask and the selection, a step's new
// texture and undo snapshots, and what the device keeps of released ones for reuse.
inline std::size_t gestureMemoryBytes(std::int64_t side, bool backgroundOnly = false) {
    return static_cast<std::size_t>(side * side) * (backgroundOnly ? 24 : 64);
}

// The parallel copy rate of one layer's bytes, measured once per side, before any document of
// that side exists (the copy needs two layers of memory of its own).
inline double layerCopyBytesPerSecond(std::size_t layerBytes) {
    static std::map<std::size_t, double> rates;
    const auto found = rates.find(layerBytes);
    if (found != rates.end())
        return found->second;
    const double rate = parallelCopyBytesPerSecond(layerBytes);
    rates.emplace(layerBytes, rate);
    return rate;
}

// The gesture document of side x side pixels, or null when the device cannot hold it. With
// backgroundOnly, the background layer alone (selected): the document of the cases whose
// 16384-pixel side must fit beside other work.
inline std::shared_ptr<Document> makeGestureDocument(std::int64_t side,
                                                     const gpu::GpuContext& context,
                                                     bool backgroundOnly = false) {
    std::shared_ptr<Document> document =
        Document::create(QStringLiteral("Gesture"), side, side, ColorMode::rgb16, context);
    if (!document)
        return nullptr;
    std::vector<LayerNode> nodes = document->rootNodes();
    writeVariedRows(*nodes.front().layer()->texture(), true);
    if (backgroundOnly) {
        document->setSelectedNodeID(nodes.front().layer()->id());
        document->setNeedsCompositing(true);
        return document;
    }
    for (std::uint32_t i = 1; i <= 2; ++i) {
        gpu::TexturePtr texture = makeLayerTexture(side, side, ColorMode::rgb16, context);
        if (!texture)
            return nullptr;
        writeVariedRows(*texture, false, 12345 + i);
        nodes.emplace_back(std::make_shared<Layer>(QUuid::createUuid(),
                                                   QStringLiteral("Layer %1").arg(i), texture));
    }
    MaskTexturePtr mask = MaskTexture::create(side, side, context);
    if (!mask)
        return nullptr;
    // Soft bands of every value between hidden and shown, crossing each other.
    gpu::Texture& maskTexture = *mask->texture();
    tbb::parallel_for(std::int64_t{0}, side, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint16_t*>(maskTexture.deviceRow(y));
        for (std::int64_t x = 0; x < side; ++x)
            row[x] = gpu::floatToHalf(static_cast<float>((x + 3 * y) % 509) / 508);
    });
    nodes.back().layer()->setMask(std::make_shared<LayerMask>(mask));
    const QUuid selected = nodes[1].layer()->id();
    document->setRootNodes(std::move(nodes));
    document->setSelectedNodeID(selected);
    document->setNeedsCompositing(true);
    return document;
}

// The canvas pane in a full-HD view, and the mouse as the window system drives it.
class GestureCanvas {
public:
    explicit GestureCanvas(ToolState& toolState) : pane_(gpu::GpuContext::shared(), toolState) {
        pane_.resize(kGestureViewWidth, kGestureViewHeight);
        pane_.show();
        view().setModifierSource([this] { return modifiers_; });
    }

    CanvasView& view() const { return pane_.canvasView(); }
    QPointF centre() const { return {kGestureViewWidth / 2.0, kGestureViewHeight / 2.0}; }

    // Shows document at fit zoom or at 100% about its centre, and presents the first frame
    // (which composites the document).
    void show(const std::shared_ptr<Document>& document, bool actualSize) {
        pane_.setDocument(document);
        if (actualSize)
            view().zoomActualSize();
        else
            view().zoomToFit();
        if (actualSize) {
            const auto side = static_cast<double>(document->canvasWidth());
            scrollTo({side / 2, side / 2}, centre());
        }
        present();
    }

    // Scrolls so that documentPoint is shown at viewPoint (as far as the view lets it).
    void scrollTo(QPointF documentPoint, QPointF viewPoint) {
        const std::shared_ptr<Document> document = view().document();
        const QPointF shown = *view().documentToView(documentPoint);
        document->setViewportOffset(view().clampViewportOffset(
            document->viewportOffset() + (shown - viewPoint) / document->zoom(), *document));
        view().scrollChanged();
        present();
    }

    // Runs what the events left posted (a handler's follow-up, the widget's update request,
    // which paints) and renders the view as its paint event does.
    void present() {
        QCoreApplication::sendPostedEvents();
        view().render(&target_);
    }

    void setModifiers(Qt::KeyboardModifiers modifiers) { modifiers_ = modifiers; }
    void press(QPointF point) {
        send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    }
    void drag(QPointF point) { send(QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF point) {
        send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    }

    // The key press of a menu command's shortcut, as the window receives it before the
    // shortcut runs the command (which the benchmark then calls): the input that starts the
    // step reaches the application's event filters as any other does.
    void pressShortcut() {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier);
        QCoreApplication::sendEvent(&pane_, &event);
    }
    // A click of button: the press and the release, through the application's event filters.
    static void click(QAbstractButton& button) {
        const QPointF point = QRectF(button.rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, button.mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&button, &event);
        }
    }

    // Draws one frame of the unchanged document that differs from the last, as
    // canvas_view_bench makes it: a millionth of zoom at fit, a one pixel scroll at 100%
    // (frame 0 and even frames are the view as shown).
    void drawNudgedFrame(int frame) {
        const std::shared_ptr<Document> document = view().document();
        const bool odd = frame % 2 == 1;
        if (!nudgedFrom_)
            nudgedFrom_ = {document->zoom(), document->viewportOffset()};
        const auto [zoom, offset] = *nudgedFrom_;
        if (zoom != 1.0)
            document->setCustomZoomLevel(odd ? zoom * (1 - 1e-6) : zoom);
        else
            document->setViewportOffset(offset + QPointF(odd ? 1 : 0, 0));
        view().render(&target_);
    }

    // The time of one frame that draws the unchanged document again (the best of seven).
    double frameSeconds() {
        double best = 0;
        for (int frame = 1; frame <= 8; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            drawNudgedFrame(frame);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (frame > 1)
                best = best == 0 ? seconds : std::min(best, seconds);
        }
        nudgedFrom_.reset();
        present();
        return best;
    }

private:
    void send(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, view().mapToGlobal(point), button, buttons, modifiers_);
        // A second apart: no two presses make a double click.
        timestamp_ += 1000;
        event.setTimestamp(timestamp_);
        QCoreApplication::sendEvent(&view(), &event);
    }

    CanvasPane pane_;
    QImage target_{kGestureViewWidth, kGestureViewHeight, QImage::Format_ARGB32_Premultiplied};
    Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
    std::uint64_t timestamp_ = 0;
    // The zoom and offset the nudged frames are drawn about.
    std::optional<std::pair<double, QPointF>> nudgedFrom_;
};

// One case of a gesture step: the document of the case's side shown in the canvas at the
// case's zoom, with the tool state the canvas follows. When memory is short the case is
// skipped with an error and ready() is false.
class GestureFixture {
public:
    explicit GestureFixture(benchmark::State& state, bool backgroundOnly = false)
        : side(state.range(0)),
          actualSize(state.range(1) != 0),
          layerBytes(static_cast<std::size_t>(side * side) * 8) {
        // Memory the device keeps from the last case's document goes, so that every case
        // starts as a freshly opened document would (its first gesture untimed) and the check
        // below sees what the system has.
        context.device->memoryPool().releaseAll();
        const std::optional<std::size_t> available = availableMemoryBytes();
        if (available && *available < gestureMemoryBytes(side, backgroundOnly) + 2 * layerBytes) {
            state.SkipWithError("not enough memory for the document");
            return;
        }
        copyBytesPerSecond = layerCopyBytesPerSecond(layerBytes);
        document = makeGestureDocument(side, context, backgroundOnly);
        if (!document) {
            state.SkipWithError("the device cannot hold the document");
            return;
        }
        // One record at a time, as the benchmarks of single commands keep it: each step's
        // record releases the last one's snapshots, as a long session's trimming does.
        document->undoStack().setMaxOperations(1);
        toolState.selectTool(Tool::move);
        canvas.show(document, actualSize);
    }

    bool ready() const { return document != nullptr; }

    // Lets the background work of the last step end (its undo snapshot compressed, the reduced
    // levels of what it changed made) and draws the frame that shows them, as has happened by
    // the time a person makes the next gesture.
    void settle() {
        BackgroundCompressor::shared().waitUntilIdle();
        canvas.present();
    }

    // Times body over the benchmark's iterations, each after prepare (untimed), with one
    // untimed run first, and reports the counters. A step with a prepare starts from a canvas
    // at rest (see settle); the steps of a drag follow each other at once, as they do.
    template <class Body, class Prepare = NoPreparation>
    void run(benchmark::State& state, const std::string& step, const Body& body,
             const Prepare& prepare = {}) {
        prepare();
        body();
        const double frame = canvas.frameSeconds();
        const gpu::DeviceMemoryPool::Counters before = context.device->memoryPool().counters();
        double seconds = 0;
        if constexpr (std::is_same_v<Prepare, NoPreparation>) {
            seconds = runTimed(state, body);
        } else {
            seconds = runTimed(state, body, [&] {
                prepare();
                settle();
            });
        }
        const gpu::DeviceMemoryPool::Counters after = context.device->memoryPool().counters();
        report(state, step, seconds, frame);
        // Fresh pages a step faults in (untimed preparation included) show where the pool
        // misses, which the times alone hide.
        if (state.iterations() > 0)
            state.counters["fresh_mb_per_step"] =
                static_cast<double>(after.freshBytes - before.freshBytes) /
                static_cast<double>(1 << 20) / static_cast<double>(state.iterations());
    }

    const bool hasApplication = (ensureApplication(), true);
    const std::int64_t side;
    const bool actualSize;
    const std::size_t layerBytes;
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    double copyBytesPerSecond = 0;
    ToolState toolState;
    GestureCanvas canvas{toolState};
    std::shared_ptr<Document> document;

private:
    void report(benchmark::State& state, const std::string& step, double seconds,
                double frameSeconds) {
        reportVsBaseline(state, layerBytes, seconds, copyBytesPerSecond);
        if (state.iterations() == 0 || seconds <= 0)
            return;
        const double perStep = seconds / static_cast<double>(state.iterations());
        state.counters["ms_per_step"] = perStep * 1e3;
        // Keyed by step and zoom; the times on the reference side are kept for the run.
        static std::map<std::pair<std::string, bool>, double> referenceTimes;
        const std::pair<std::string, bool> key{step, actualSize};
        if (side == kGestureReferenceSide)
            referenceTimes[key] = perStep;
        const auto reference = referenceTimes.find(key);
        if (reference != referenceTimes.end())
            state.counters["vs_2048"] = perStep / reference->second;
        if (frameSeconds > 0)
            state.counters["vs_frame"] = perStep / frameSeconds;
    }
};

}  // namespace velvik::bench
