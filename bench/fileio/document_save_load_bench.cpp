// Saving and loading a big document file: an 8192 x 8192 rgb16 document with three layers and
// one mask (1.6 GB of layer data). Throughput counts the layer data; `vs_baseline` compares it
// with plain zlib on one core at the save's level, over the same kind of bytes: deflate for
// the save, inflate for the load.

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "common/Baseline.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "fileio/DocumentLoad.h"
#include "fileio/DocumentWriter.h"
#include "fileio/ParallelDeflate.h"
#include "fileio/SaveSnapshot.h"
#include "gpu/CommandQueue.h"
#include "gpu/Device.h"
#include "gpu/Half.h"
#include "gpu/Library.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// Picture-like half floats: smooth gradients, a pattern and a little noise, opaque.
void paintLayer(gpu::Texture& texture, int seed) {
    tbb::parallel_for(std::int64_t{0}, kSide, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint16_t*>(texture.deviceRow(y));
        std::uint32_t noise = static_cast<std::uint32_t>(y * 7919 + seed);
        for (std::int64_t x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            for (int c = 0; c < 3; ++c) {
                const float wave = 0.5f + 0.25f * std::sin((x * (c + 1) + y * (seed + 1)) * 0.002f);
                const float grain = static_cast<float>((noise >> (8 * c)) & 0x7) / 2048.0f;
                row[4 * x + c] = gpu::floatToHalf(wave + grain);
            }
            row[4 * x + 3] = gpu::floatToHalf(1.0f);
        }
    });
}

void paintMask(gpu::Texture& texture) {
    tbb::parallel_for(std::int64_t{0}, kSide, [&](std::int64_t y) {
        auto* row = reinterpret_cast<std::uint16_t*>(texture.deviceRow(y));
        for (std::int64_t x = 0; x < kSide; ++x)
            row[x] =
                gpu::floatToHalf(std::hypot(x - kSide / 2, y - kSide / 2) < 3000 ? 1.0f : 0.0f);
    });
}

struct Fixture {
    std::unique_ptr<gpu::GpuContext> context;
    DocumentPtr document;
    std::size_t layerBytes = 0;  // pixel bytes of every layer and mask entry
    QTemporaryDir dir;
    QString path;
    double deflateBytesPerSecond = 0;
    double inflateBytesPerSecond = 0;
};

// Plain zlib on one core over one layer's bytes: deflate at the save's level, then inflate.
void measureBaselines(Fixture& fixture, const gpu::Texture& layer) {
    const auto* input = reinterpret_cast<const Bytef*>(layer.deviceData());
    const uLong size = static_cast<uLong>(layer.byteSize());
    std::vector<Bytef> compressed(compressBound(size));
    z_stream deflater{};
    deflateInit2(&deflater, fileio::kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    deflater.next_in = const_cast<Bytef*>(input);
    deflater.avail_in = static_cast<uInt>(size);
    deflater.next_out = compressed.data();
    deflater.avail_out = static_cast<uInt>(compressed.size());
    auto start = std::chrono::steady_clock::now();
    deflate(&deflater, Z_FINISH);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fixture.deflateBytesPerSecond = static_cast<double>(size) / seconds;
    compressed.resize(deflater.total_out);
    deflateEnd(&deflater);

    std::vector<Bytef> output(size);
    z_stream inflater{};
    inflateInit2(&inflater, -15);
    inflater.next_in = compressed.data();
    inflater.avail_in = static_cast<uInt>(compressed.size());
    inflater.next_out = output.data();
    inflater.avail_out = static_cast<uInt>(output.size());
    start = std::chrono::steady_clock::now();
    inflate(&inflater, Z_FINISH);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fixture.inflateBytesPerSecond = static_cast<double>(size) / seconds;
    inflateEnd(&inflater);
}

Fixture& fixture() {
    static Fixture* shared = [] {
        auto* f = new Fixture;
        auto device = std::make_shared<gpu::Device>(std::size_t{16} << 30);
        f->context = gpu::GpuContext::create(device, device->makeCommandQueue(),
                                             gpu::Library::makeDefault());
        f->document = Document::createEmpty("Big", kSide, kSide, ColorMode::rgb16);
        f->document->createDisplayTextures(*f->context);
        paintLayer(*f->document->compositedTexture(), 9);
        std::vector<LayerNode> nodes;
        for (int i = 0; i < 3; ++i) {
            gpu::TexturePtr texture = device->makeTexture(
                {gpu::PixelFormat::RGBA16Float, kSide, kSide, gpu::StorageMode::Private});
            paintLayer(*texture, i);
            f->layerBytes += texture->byteSize();
            nodes.push_back(std::make_shared<Layer>(QUuid::createUuid(), "Layer", texture));
        }
        MaskTexturePtr mask = MaskTexture::create(kSide, kSide, *f->context);
        paintMask(*mask->texture());
        f->layerBytes += mask->texture()->byteSize();
        nodes[1].layer()->setMask(std::make_shared<LayerMask>(mask));
        f->document->setRootNodes(nodes);
        f->path = f->dir.filePath("big.quelm");
        measureBaselines(*f, *nodes[0].layer()->texture());
        return f;
    }();
    return *shared;
}

// The background save as the shell runs it: the snapshot (with its copy of every texture)
// and the archive written to disk, synced and renamed into place.
void BM_SaveDocument(benchmark::State& state) {
    Fixture& f = fixture();
    const double seconds = runTimed(state, [&] {
        auto snapshot = fileio::makeSaveSnapshot(*f.document, *f.context, fileio::PixelCopy::now);
        if (!snapshot || !fileio::writeSnapshot(*snapshot, f.path, *f.context))
            state.SkipWithError("save failed");
    });
    reportVsBaseline(state, f.layerBytes, seconds, f.deflateBytesPerSecond);
    state.counters["file_MB"] = static_cast<double>(QFileInfo(f.path).size()) / 1e6;
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadDocument(benchmark::State& state) {
    Fixture& f = fixture();
    if (!QFileInfo::exists(f.path)) {
        auto snapshot =
            fileio::makeSaveSnapshot(*f.document, *f.context, fileio::PixelCopy::whenWritten);
        if (!snapshot || !fileio::writeSnapshot(*snapshot, f.path, *f.context))
            return state.SkipWithError("save failed");
    }
    const double seconds = runTimed(state, [&] {
        const auto loaded = fileio::loadDocumentSync(f.path, *f.context);
        if (!loaded)
            state.SkipWithError("load failed");
    });
    reportVsBaseline(state, f.layerBytes, seconds, f.inflateBytesPerSecond);
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The baselines themselves, for reading the ratios: zlib on one core over one layer.
void BM_ZlibSingleCoreBaselines(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
    }
    state.counters["deflate_MBps"] = f.deflateBytesPerSecond / 1e6;
    state.counters["inflate_MBps"] = f.inflateBytesPerSecond / 1e6;
}
BENCHMARK(BM_ZlibSingleCoreBaselines)->Iterations(1);

}  // namespace
}  // namespace velvik::bench
