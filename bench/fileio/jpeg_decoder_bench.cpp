#include <benchmark/benchmark.h>
// Before Qt: oneTBB uses "emit" as a name.
#include <tbb/parallel_for.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <chrono>
#include <cstdint>

#include "common/Baseline.h"
#include "fileio/JpegDecoder.h"
#include "fileio/SourceTraits.h"

namespace velvik::bench {
namespace {

constexpr int kSide = 8192;

// A photo-like picture: smooth gradients under fine noise, so that the blocks carry detail.
QImage photo() {
    QImage image(kSide, kSide, QImage::Format_RGB888);
    tbb::parallel_for(0, kSide, [&](int y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < kSide; ++x) {
            const unsigned noise =
                (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 28;
            row[x * 3 + 0] = static_cast<std::uint8_t>(x / 48 + noise);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y / 40 + ((x / 64) & 1) * 30 + noise);
            row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 80 + noise);
        }
    });
    return image;
}

// The picture as Qt's writer stores it (quality 90, colour at half resolution), baseline or
// progressive.
QByteArray photoJpeg(bool progressive) {
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(photo());
    return file;
}

QImage readWithQt(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

// Decodes an 8192 x 8192 photo-like JPEG, baseline (0) or progressive (1). `vs_baseline`: its speed
// over that of Qt's reader on the same file, measured once in the same run (`qt_ms`: its time).
void BM_DecodeJpeg8192(benchmark::State& state) {
    const QByteArray file = photoJpeg(state.range(0) != 0);
    const fileio::SourceTraits traits = fileio::sniffSourceTraits(file);
    QImageReader::setAllocationLimit(0);  // Qt's default stops at 256 MiB
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(readWithQt(file));
    const double qtSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double seconds = runTimed(state, [&] {
        auto decoded = fileio::decodeJpeg(file, traits, {});
        if (!decoded)
            state.SkipWithError("the JPEG did not decode");
        benchmark::DoNotOptimize(decoded);
    });
    const auto bytes = std::size_t{kSide} * kSide * 4;
    reportVsBaseline(state, bytes, seconds, static_cast<double>(bytes) / qtSeconds);
    state.counters["qt_ms"] = qtSeconds * 1e3;
    state.counters["file_mb"] = static_cast<double>(file.size()) / (1 << 20);
}
BENCHMARK(BM_DecodeJpeg8192)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
