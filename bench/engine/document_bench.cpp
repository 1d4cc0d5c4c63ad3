#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "common/Baseline.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/ThumbnailGenerator.h"
#include "gpu/GpuContext.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// The bytes a new document writes: its two display textures and its background layer.
std::size_t newDocumentBytes(const Document& document) {
    return document.compositedTexture()->byteSize() + document.checkerboardTexture()->byteSize() +
           document.rootNodes()[0].layer()->texture()->byteSize();
}

// Creating a blank 8192 x 8192 RGB 16-bit document: both display textures (the checkerboard
// drawn), the background layer cleared to white and its first thumbnails. Releasing it is not
// timed. Baseline: a parallel copy of the same number of bytes.
void BM_NewDocument8192Rgb16(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DocumentPtr document = Document::create("bench", kSide, kSide, ColorMode::rgb16, context);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!document) {
            state.SkipWithError("the document could not be created");
            return;
        }
        bytes = newDocumentBytes(*document);
    }
    reportVsBaseline(state, bytes, seconds, parallelCopyBytesPerSecond(bytes));
}
BENCHMARK(BM_NewDocument8192Rgb16)->Unit(benchmark::kMillisecond)->UseRealTime();

// One layer thumbnail of that document's background layer (RGBA16Float, 512 MiB). The bytes
// counted are the layer's, so vs_baseline says how many times cheaper the thumbnail is than a
// single parallel copy of the layer: it reads only the sampled rows.
void BM_LayerThumbnail8192Rgb16(benchmark::State& state) {
    const gpu::GpuContext& context = gpu::GpuContext::shared();
    const DocumentPtr document = Document::create("bench", kSide, kSide, ColorMode::rgb16, context);
    if (!document) {
        state.SkipWithError("the document could not be created");
        return;
    }
    gpu::Texture& texture = *document->rootNodes()[0].layer()->texture();
    const ThumbnailGenerator& generator = ThumbnailGenerator::shared();
    const double seconds = runTimed(state, [&] {
        std::optional<QImage> image = generator.layerThumbnail(texture);
        benchmark::DoNotOptimize(image);
    });
    reportVsBaseline(state, texture.byteSize(), seconds,
                     parallelCopyBytesPerSecond(texture.byteSize()));
}
BENCHMARK(BM_LayerThumbnail8192Rgb16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
