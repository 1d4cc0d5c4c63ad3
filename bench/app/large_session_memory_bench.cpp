// The memory of a session on a large document, as a user has it: an RGB 16-bit document of
// three layers, the top one with a mask (common/GestureBench.h's gesture document), saved to a
// document file and then opened as File > Open opens it, shown in a full-HD canvas at fit
// zoom, edited with a move of the middle layer by the move tool, a free transform (a corner
// dragged inwards, then Return), Levels (the black point dragged, then OK) and a fill, each
// undone afterwards, and saved again as File > Save saves it. The editor holds such a session
// to at most twice the document's pixel bytes plus 2 GiB.
//
// The process's peak is started over before the open (where the system refuses, peak_reset is
// 0: run the case alone in a fresh process). Counters, in MB of 10^6 bytes: the layers' and
// mask's bytes (pixel_MB), the limit (limit_MB), the peak over the session (peak_rss_MB) and
// its ratio to the limit (peak_vs_limit, at most 1), and the peak as it stood after each stage
// (peak_after_open_MB, _move_, _transform_, _levels_, _fill_, _undo_, _save_MB), which shows
// the stage that raised it. A case skips itself with an error when the system has less memory
// available than the limit and the file's first save need.

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/GestureBench.h"
#include "common/ResidentMemory.h"

#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "canvas/ReaderComposites.h"
#include "canvas/tools/CanvasToolHandler.h"
#include "commands/PixelCommands.h"
#include "engine/BackgroundCompressor.h"
#include "fileio/DocumentLoad.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik::bench {
namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The pixel bytes of the document's layers and masks.
std::size_t pixelBytes(const Document& document) {
    std::size_t bytes = 0;
    for (const LayerNode& node : document.rootNodes()) {
        if (const std::shared_ptr<Layer>& layer = node.layer()) {
            bytes += layer->texture()->byteSize();
            if (layer->mask())
                bytes += layer->mask()->maskTexture()->texture()->byteSize();
        }
    }
    return bytes;
}

// Saves document to path through the shell's save queue, as File > Save does, and waits for
// the file to be in place.
bool saveAndWait(fileio::DocumentSaveQueue& queue, Document& document, const QString& path,
                 const gpu::GpuContext& context) {
    std::optional<bool> saved;
    queue.save(
        document, path, context, [&](fileio::IOStatus status) { saved = status.ok(); },
        compositeRowsForReading(context));
    while (!saved)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return *saved;
}

// Lets go of what the last document left: its snapshots' compression, the memory the device
// keeps for reuse and the heap's free pages, so that the peak measured next is the session's.
void releaseLeftovers(const gpu::GpuContext& context) {
    BackgroundCompressor::shared().waitUntilIdle();
    context.device->memoryPool().releaseAll();
    malloc_trim(0);
}

void BM_LargeDocumentSessionPeakMemory(benchmark::State& state) {
    ensureApplication();
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    const std::int64_t side = state.range(0);
    const auto layerBytes = static_cast<std::size_t>(side * side) * 8;
    // Three layers and a mask; the first save copies them once more.
    const double limitBytes = 2.0 * 3.25 * static_cast<double>(layerBytes) + 2 * kGiB;
    const std::optional<std::size_t> available = availableMemoryBytes();
    if (available && static_cast<double>(*available) < limitBytes + 2.0 * layerBytes) {
        state.SkipWithError("not enough memory for the session");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Large.quelm"));
    fileio::DocumentSaveQueue queue;
    double pixelMB = 0, peakMB = 0;
    bool peakReset = false;
    std::map<std::string, double> stagePeaks;
    for (auto _ : state) {
        {
            std::shared_ptr<Document> made = makeGestureDocument(side, context);
            if (!made || !saveAndWait(queue, *made, path, context)) {
                state.SkipWithError("could not make the document file");
                return;
            }
        }
        releaseLeftovers(context);
        peakReset = resetPeakResident();
        const auto stage = [&](const char* name) { stagePeaks[name] = peakResidentMB(); };

        fileio::IOResult<DocumentPtr> opened = fileio::loadDocumentSync(path, context);
        if (!opened) {
            state.SkipWithError("could not open the document file");
            return;
        }
        const DocumentPtr document = *opened;
        pixelMB = static_cast<double>(pixelBytes(*document)) / 1e6;
        ToolState toolState;
        GestureCanvas canvas(toolState);
        toolState.selectTool(Tool::move);
        canvas.show(document, false);
        stage("open");

        const QPointF centre = canvas.centre();
        canvas.press(centre);
        canvas.drag(centre + QPointF(10, 5));
        canvas.drag(centre + QPointF(25, 15));
        canvas.release(centre + QPointF(25, 15));
        canvas.present();
        stage("move");

        canvas.view().finishOpenEdits();
        toolState.pushTemporaryTool(Tool::freeTransform);
        canvas.present();
        const auto corner = static_cast<double>(side);
        const QPointF handle = *canvas.view().documentToView(QPointF(corner, corner));
        canvas.press(handle);
        canvas.drag(handle - QPointF(20, 12));
        canvas.release(handle - QPointF(20, 12));
        canvas.view().offerRequest(ToolRequest::confirm);
        canvas.present();
        stage("transform");

        {
            LevelsWindow levels(context);
            levels.setCanvasLookup([&canvas](const Document&) { return &canvas.view(); });
            levels.present(document);
            canvas.present();
            QSlider& black = *levels.blackRow()->slider();
            black.setSliderDown(true);
            black.setSliderPosition((black.minimum() + black.maximum()) / 2);
            canvas.present();
            black.setSliderDown(false);
            GestureCanvas::click(*levels.okButton());
            canvas.present();
        }
        stage("levels");

        fill(*document, gpu::Rgba{0.2f, 0.5f, 0.8f, 1.0f}, std::nullopt, context);
        canvas.present();
        stage("fill");

        for (int step = 0; step < 4; ++step) {
            document->undo();
            canvas.present();
        }
        stage("undo");

        if (!saveAndWait(queue, *document, path, context)) {
            state.SkipWithError("could not save the document");
            return;
        }
        stage("save");
        peakMB = peakResidentMB();
    }
    const double limitMB = 2.0 * pixelMB + 2 * kGiB / 1e6;
    state.counters["pixel_MB"] = pixelMB;
    state.counters["limit_MB"] = limitMB;
    state.counters["peak_rss_MB"] = peakMB;
    state.counters["peak_vs_limit"] = limitMB > 0 ? peakMB / limitMB : 0;
    for (const auto& [name, mb] : stagePeaks)
        state.counters["peak_after_" + name + "_MB"] = mb;
    state.counters["peak_reset"] = peakReset ? 1 : 0;
    releaseLeftovers(context);
}
BENCHMARK(BM_LargeDocumentSessionPeakMemory)
    ->ArgName("side")
    ->Arg(8192)
    ->Arg(16384)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace velvik::bench
