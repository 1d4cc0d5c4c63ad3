#include <benchmark/benchmark.h>
// Before Qt: oneTBB uses "emit" as a name.
#include <tbb/parallel_for.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/Baseline.h"
#include "fileio/CompositeReadback.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageEncoder.h"
#include "gpu/Device.h"
#include "gpu/GpuContext.h"
#include "gpu/Half.h"
#include "gpu/Library.h"

namespace velvik::bench {
namespace {

constexpr std::int64_t kSide = 8192;

// A smooth picture with some detail, so the PNG compressor has real work.
std::uint8_t sample(std::int64_t x, std::int64_t y, int c) {
    return static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c) + ((x * y) >> 7)) & 0xFF);
}

// Qt's PNG writer (libpng, one core) over an image, the baseline of the PNG export: its
// speed in image bytes per second and the size of its file.
struct QtPngBaseline {
    double bytesPerSecond = 0;
    qsizetype fileBytes = 0;
};

QtPngBaseline measureQtPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    const auto start = std::chrono::steady_clock::now();
    writer.write(image);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(image.sizeInBytes()) / seconds, bytes.size()};
}

// Reads an 8192 x 8192 RGBA16Float composite back (half floats to 8 bits) and writes a PNG.
// `vs_baseline`: its speed over that of Qt's writer alone on the read-back image, measured in
// the same run (`qt_ms`: that writer's time).
void BM_EncodePng16BitComposite(benchmark::State& state) {
    gpu::GpuContext* context = &gpu::GpuContext::shared();
    const gpu::TexturePtr composite = context->device->makeTexture(
        {gpu::PixelFormat::RGBA16Float, kSide, kSide, gpu::StorageMode::Private});
    for (std::int64_t y = 0; y < kSide; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(composite->deviceRow(y));
        for (std::int64_t x = 0; x < kSide; ++x) {
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = gpu::floatToHalf(sample(x, y, c) / 255.0f);
            row[4 * x + 3] = gpu::floatToHalf(1.0f);
        }
    }
    const std::optional<QImage> readBack =
        fileio::readCompositeImage(*composite, ColorMode::rgb16, *context);
    if (!readBack)
        return state.SkipWithError("read-back failed");
    const QtPngBaseline baseline = measureQtPng(*readBack);
    std::size_t fileBytes = 0;
    const double seconds = runTimed(state, [&] {
        const auto png =
            fileio::encodeImage(*composite, ColorMode::rgb16, fileio::ImageFileType::png, *context);
        if (!png)
            state.SkipWithError("encoding failed");
        fileBytes = png ? static_cast<std::size_t>(png->size()) : 0;
        benchmark::DoNotOptimize(png);
    });
    reportVsBaseline(state, static_cast<std::size_t>(readBack->sizeInBytes()), seconds,
                     baseline.bytesPerSecond);
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
    state.counters["qt_file_MB"] = static_cast<double>(baseline.fileBytes) / 1e6;
    state.counters["qt_ms"] =
        static_cast<double>(readBack->sizeInBytes()) / baseline.bytesPerSecond * 1e3;
}
BENCHMARK(BM_EncodePng16BitComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decodes an 8192 x 8192 RGBA PNG into the premultiplied sRGB drawing buffer.
void BM_DecodeLargePng(benchmark::State& state) {
    QImage image(kSide, kSide, QImage::Format_RGBA8888);
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < kSide; ++x) {
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = sample(x, y, c);
            row[4 * x + 3] = static_cast<std::uint8_t>(255 - (x >> 6));
        }
    }
    const QByteArray png = *fileio::encodeImageData(
        image.convertToFormat(QImage::Format_RGBA8888_Premultiplied), fileio::ImageFileType::png);
    for (auto _ : state) {
        const auto decoded = fileio::decodeImageData(png);
        if (!decoded.ok())
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
}
BENCHMARK(BM_DecodeLargePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
