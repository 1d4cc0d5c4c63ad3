#include <benchmark/benchmark.h>
// Before Qt: oneTBB uses "emit" as a name.
#include <tbb/parallel_for.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "fileio/TiffDecoder.h"

namespace velvik::bench {
namespace {

constexpr int kSide = 8192;

// Qt's TIFF plugin is found through an application object.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

// An 8192 x 8192 RGBA file of unassociated alpha, as Qt's writer makes it: compression 0 none,
// 1 LZW. A smooth picture with detail, a quarter of it translucent. Made once per run.
const QByteArray& rgbaTiff(int compression) {
    static QByteArray files[2];
    QByteArray& file = files[compression];
    if (!file.isEmpty())
        return file;
    QImage image(kSide, kSide, QImage::Format_RGBA8888);
    tbb::parallel_for(0, kSide, [&](int y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kSide; ++x) {
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<uchar>((x * (c + 1) + y * (3 - c) + ((x * y) >> 7)));
            row[4 * x + 3] = x % 4 == 0 ? static_cast<uchar>(y) : 255;
        }
    });
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(compression);
    writer.write(image);
    return file;
}

// Decodes the file into 8-bit premultiplied RGBA. Argument: 0 uncompressed, 1 LZW.
// `vs_baseline`: its speed over that of Qt's TIFF reader and its conversion into the same
// format (the decoder's output), measured in the same run, best of two (`qt_ms`: their time).
void BM_DecodeLargeTiff(benchmark::State& state) {
    ensureApplication();
    const int compression = static_cast<int>(state.range(0));
    state.SetLabel(compression ? "rgba8 LZW" : "rgba8 uncompressed");
    const QByteArray& file = rgbaTiff(compression);
    QImageReader::setAllocationLimit(0);  // Qt's default stops at 256 MiB
    double qtSeconds = 1e9;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        QBuffer buffer;
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "tiff");
        const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        qtSeconds = std::min(
            qtSeconds,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (image.isNull())
            return state.SkipWithError("Qt's reader failed");
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto decoded = fileio::decodeTiff(file, {});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!decoded)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    const double mean =
        seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["vs_baseline"] = qtSeconds / mean;
    state.counters["qt_ms"] = qtSeconds * 1e3;
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_DecodeLargeTiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velvik::bench
