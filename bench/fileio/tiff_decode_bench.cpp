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
#include <map>
#include <utility>

#include "fileio/TiffDecoder.h"

namespace velvik::bench {
namespace {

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

// The files measured: side x side pixels as Qt's writer makes them.
enum FileKind {
    rgba8,      // unassociated alpha, uncompressed
    rgba8Lzw,   // the same, LZW
    grey16,     // 16-bit grey, uncompressed
    rgba16Lzw,  // 16-bit RGBA, unassociated alpha, LZW
};
const char* const kKindNames[] = {"rgba8 uncompressed", "rgba8 LZW", "grey16 uncompressed",
                                  "rgba16 LZW"};

// A smooth picture with detail, a quarter of it translucent. Made once per run and kind.
const QByteArray& largeTiff(int side, FileKind kind) {
    static std::map<std::pair<int, int>, QByteArray> files;
    QByteArray& file = files[{side, kind}];
    if (!file.isEmpty())
        return file;
    QImage image(side, side, QImage::Format_RGBA8888);
    tbb::parallel_for(0, side, [&](int y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<uchar>((x * (c + 1) + y * (3 - c) + ((x * y) >> 7)));
            row[4 * x + 3] = x % 4 == 0 ? static_cast<uchar>(y) : 255;
        }
    });
    if (kind == grey16)
        image = image.convertToFormat(QImage::Format_Grayscale16);
    else if (kind == rgba16Lzw)
        image = image.convertToFormat(QImage::Format_RGBA64);
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(kind == rgba8Lzw || kind == rgba16Lzw ? 1 : 0);
    writer.write(image);
    return file;
}

// Decodes the file into 8-bit premultiplied RGBA. Arguments: the side, the kind of file.
// `vs_baseline`: its speed over that of Qt's TIFF reader and its conversion into the same
// format (the decoder's output), measured in the same run, best of two (`qt_ms`: their time).
void BM_DecodeLargeTiff(benchmark::State& state) {
    ensureApplication();
    const auto kind = static_cast<FileKind>(state.range(1));
    state.SetLabel(kKindNames[kind]);
    const QByteArray& file = largeTiff(static_cast<int>(state.range(0)), kind);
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
BENCHMARK(BM_DecodeLargeTiff)
    ->ArgsProduct({{4096, 8192}, {rgba8, rgba8Lzw, grey16, rgba16Lzw}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
