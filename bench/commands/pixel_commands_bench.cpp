// Fill (within a selection and of the whole layer) and invert of an 8192 x 8192 RGB 16-bit
// layer, as the commands the menus use run them: the undo snapshot, the kernel pass and the push
// of the undo record. The commands write into a texture from the device's pool and keep the
// layer's old texture as the snapshot, compressed in the background, as in the editor. Between
// iterations (untimed) that compression is waited for, as a user's next edit comes after it, and
// the baseline runs. Two untimed runs come first: the first edits of a session fault in their
// textures' pages, every later one takes the memory an earlier snapshot gave back to the device
// once compressed, and it is that steady state an editing session lives in.
//
// Bytes processed per iteration are the layer's bytes (512 MiB). The baseline is a parallel
// copy of the same number of bytes, timed between the iterations in this process, so
// `vs_baseline` is the time of that copy over the time of one command: a command that reads the
// layer once and writes it once costs about one copy (1.0).

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <memory>

#include "commands/PixelCommands.h"
#include "common/Baseline.h"
#include "common/ResidentMemory.h"
#include "engine/BackgroundCompressor.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/Selection.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// A one-layer RGB 16-bit document whose layer holds smooth opaque colours. It has no display
// textures (the commands never touch them), which keeps the run's memory down.
std::shared_ptr<Document> makeDocument(const gpu::GpuContext& context) {
    auto document = Document::createEmpty("Bench", kSide, kSide, ColorMode::rgb16);
    gpu::TexturePtr texture = context.device->makeTexture(
        {layerPixelFormat(ColorMode::rgb16), kSide, kSide, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (!texture)
        return nullptr;
    tbb::parallel_for(std::int64_t{0}, kSide, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint16_t*>(texture->deviceRow(y));
        for (std::int64_t x = 0; x < kSide; ++x) {
            row[4 * x + 0] = gpu::floatToHalf(static_cast<float>(x) / kSide);
            row[4 * x + 1] = gpu::floatToHalf(static_cast<float>(y) / kSide);
            row[4 * x + 2] = gpu::floatToHalf(0.5f);
            row[4 * x + 3] = gpu::floatToHalf(1.0f);
        }
    });
    auto layer = std::make_shared<Layer>(QUuid::createUuid(), "Background", texture);
    document->setRootNodes({LayerNode(layer)});
    document->setSelectedNodeID(layer->id());
    // One record at a time: each push releases the previous record and its snapshot.
    document->undoStack().setMaxOperations(1);
    return document;
}

// runTimed's prepare step: lets the last edit's snapshot compress, then times the baseline.
auto waitThenRunBaseline(InterleavedCopyBaseline& baseline) {
    return [&baseline] {
        BackgroundCompressor::shared().waitUntilIdle();
        baseline.run();
    };
}

std::size_t layerBytes(const Document& document) {
    return document.selectedLayer()->layer()->texture()->byteSize();
}

// Runs edit twice untimed, then times it, reporting vs_baseline and the fresh memory an edit
// took on average in the timed runs (fresh_MB_per_edit, in MB of 10^6 bytes, from the device
// pool's counters: the pages it had to fault in rather than take from the pool).
template <class Edit>
void timeEdit(benchmark::State& state, const Document& document, const Edit& edit,
              const gpu::GpuContext& context) {
    InterleavedCopyBaseline baseline(layerBytes(document));
    edit();
    edit();
    const std::size_t freshBefore = context.device->memoryPool().counters().freshBytes;
    const double seconds = runTimed(state, edit, waitThenRunBaseline(baseline));
    const std::size_t fresh = context.device->memoryPool().counters().freshBytes - freshBefore;
    reportVsBaseline(state, layerBytes(document), seconds, baseline.bytesPerSecond());
    state.counters["fresh_MB_per_edit"] =
        static_cast<double>(fresh) / 1e6 / static_cast<double>(state.iterations());
}

void BM_FillWithSelection(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = makeDocument(context);
    auto selection = document ? Selection::create(kSide, kSide, context) : nullptr;
    if (!selection) {
        state.SkipWithError("could not create the document");
        return;
    }
    // A rectangle over the middle, so rows hold unselected, selected and unselected runs.
    selection->selectRect(kSide / 8, kSide / 8, kSide * 3 / 4, kSide * 3 / 4, 0, context);
    document->setSelection(selection);
    timeEdit(
        state, *document,
        [&] {
            fill(*document, {0.9f, 0.3f, 0.1f, 1.0f}, std::nullopt, context);
        },
        context);
}
BENCHMARK(BM_FillWithSelection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillWholeLayer(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = makeDocument(context);
    if (!document) {
        state.SkipWithError("could not create the document");
        return;
    }
    timeEdit(
        state, *document,
        [&] {
            fill(*document, {0.2f, 0.6f, 0.9f, 1.0f}, std::nullopt, context);
        },
        context);
}
BENCHMARK(BM_FillWholeLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Invert(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    auto document = makeDocument(context);
    if (!document) {
        state.SkipWithError("could not create the document");
        return;
    }
    timeEdit(
        state, *document, [&] { invert(*document, context); }, context);
}
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond)->UseRealTime();

double textureResidentMB(gpu::Texture& texture) {
    return residentMB(texture.deviceData(), texture.byteSize());
}

// The memory of a new 8192 x 8192 RGB 16-bit document (its display textures and white
// background, as File > New makes it) that takes one Invert through the Edit menu's command,
// as the editor holds it. With composite:1 the composited texture is written before the
// Invert, as a canvas that composites into it would; with composite:0 it stays as made, as
// when only saving and export read it. The canvas's reduced levels of the layer are not part
// of this: they add about a third of the layer's bytes in the editor.
//
// The device's kept memory is let go first and the peak is started over, so each case
// measures its own (where the system refuses that reset, run one case alone in a fresh
// process). Counters, in MB of 10^6 bytes: resident after the document is made (document_MB),
// right after the Invert (after_invert_MB), once its snapshot is compressed and waited for
// (compressed_MB) and the peak over all of it (peak_rss_MB); the resident part of the layer's
// texture (layer_resident_MB) and of the composited one (composite_resident_MB) at document_MB,
// the memory the device keeps at the end for reuse (kept_MB: the Invert's old texture, let
// go once compressed, whose pages stay resident until the system wants them), and the layer's
// bytes (pixel_MB) to compare them with; peak_reset is 1 when the peak was started over.
void BM_NewDocumentInvertPeakMemory(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    const bool writeComposite = state.range(0) != 0;
    std::size_t pixelBytes = 0;
    double documentMB = 0, afterInvertMB = 0, compressedMB = 0, peakMB = 0;
    double layerMB = 0, compositeMB = 0;
    double keptMB = 0;
    bool peakReset = false;
    for (auto _ : state) {
        BackgroundCompressor::shared().waitUntilIdle();
        context.device->memoryPool().releaseAll();
        peakReset = resetPeakResident();
        auto document = Document::create("Bench", kSide, kSide, ColorMode::rgb16, context);
        if (!document ||
            (writeComposite && !context.clear(*document->compositedTexture(), ColorMode::rgb16,
                                              gpu::Rgba{1, 1, 1, 1}))) {
            state.SkipWithError("could not create the document");
            return;
        }
        pixelBytes = layerBytes(*document);
        documentMB = residentMB();
        layerMB = textureResidentMB(*document->selectedLayer()->layer()->texture());
        compositeMB = textureResidentMB(*document->compositedTexture());
        invert(*document, context);
        afterInvertMB = residentMB();
        BackgroundCompressor::shared().waitUntilIdle();
        compressedMB = residentMB();
        peakMB = peakResidentMB();
        keptMB = static_cast<double>(context.device->memoryPool().keptBytes()) / 1e6;
    }
    state.counters["document_MB"] = documentMB;
    state.counters["after_invert_MB"] = afterInvertMB;
    state.counters["compressed_MB"] = compressedMB;
    state.counters["peak_rss_MB"] = peakMB;
    state.counters["layer_resident_MB"] = layerMB;
    state.counters["composite_resident_MB"] = compositeMB;
    state.counters["pixel_MB"] = static_cast<double>(pixelBytes) / 1e6;
    state.counters["kept_MB"] = keptMB;
    state.counters["peak_reset"] = peakReset ? 1 : 0;
}
BENCHMARK(BM_NewDocumentInvertPeakMemory)
    ->ArgName("composite")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace velvik::bench
