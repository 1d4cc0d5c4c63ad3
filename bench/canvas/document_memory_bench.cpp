// The memory of a new 8192 x 8192 RGB 16-bit document shown in the canvas, as File > New opens
// it, that then takes one Invert through the Edit menu's command: the editor's whole path,
// where bench_commands' BM_NewDocumentInvertPeakMemory measures the document alone. The
// difference between the two is what the canvas holds (its reduced levels of the layer, and
// the composite where it writes one).
//
// The device's kept memory is let go first and the process's peak is started over, so the
// case measures its own (where the system refuses that reset, peak_reset is 0: run the case
// alone in a fresh process). Counters, in MB of 10^6 bytes: resident after the document is
// made (document_MB), once the canvas has shown it at fit zoom (shown_MB), after the Invert
// and the frame that shows it (after_invert_MB), once its snapshot is compressed and waited for
// (compressed_MB), and the peak over all of it (peak_rss_MB); the resident part of the
// composited texture at the end (composite_resident_MB), the memory the device keeps at the
// end for reuse (kept_MB: the Invert's old texture, let go once compressed, whose pages stay
// resident until the system wants them), and the layer's bytes (pixel_MB).

#include <benchmark/benchmark.h>

// Before any Qt header: oneTBB uses the name that Qt defines as the emit keyword.
#include "common/GestureBench.h"
#include "common/ResidentMemory.h"

#include <cstdint>
#include <memory>

#include "commands/PixelCommands.h"
#include "engine/BackgroundCompressor.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

void BM_NewDocumentInvertInCanvasPeakMemory(benchmark::State& state) {
    ensureApplication();
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    double documentMB = 0, shownMB = 0, afterInvertMB = 0, compressedMB = 0, peakMB = 0;
    double compositeMB = 0, pixelMB = 0;
    double keptMB = 0;
    bool peakReset = false;
    for (auto _ : state) {
        BackgroundCompressor::shared().waitUntilIdle();
        context.device->memoryPool().releaseAll();
        ToolState toolState;
        auto canvas = std::make_unique<GestureCanvas>(toolState);
        peakReset = resetPeakResident();
        auto document = Document::create("Bench", kSide, kSide, ColorMode::rgb16, context);
        if (!document) {
            state.SkipWithError("could not create the document");
            return;
        }
        documentMB = residentMB();
        canvas->show(document, false);
        shownMB = residentMB();
        invert(*document, context);
        canvas->present();
        afterInvertMB = residentMB();
        BackgroundCompressor::shared().waitUntilIdle();
        canvas->present();
        compressedMB = residentMB();
        peakMB = peakResidentMB();
        keptMB = static_cast<double>(context.device->memoryPool().keptBytes()) / 1e6;
        const gpu::TexturePtr& composite = document->compositedTexture();
        compositeMB = residentMB(composite->deviceData(), composite->byteSize());
        pixelMB =
            static_cast<double>(document->selectedLayer()->layer()->texture()->byteSize()) / 1e6;
    }
    state.counters["document_MB"] = documentMB;
    state.counters["shown_MB"] = shownMB;
    state.counters["after_invert_MB"] = afterInvertMB;
    state.counters["compressed_MB"] = compressedMB;
    state.counters["peak_rss_MB"] = peakMB;
    state.counters["composite_resident_MB"] = compositeMB;
    state.counters["pixel_MB"] = pixelMB;
    state.counters["kept_MB"] = keptMB;
    state.counters["peak_reset"] = peakReset ? 1 : 0;
}
BENCHMARK(BM_NewDocumentInvertInCanvasPeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace velvik::bench
