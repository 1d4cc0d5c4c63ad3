#include <benchmark/benchmark.h>
// Before Qt: oneTBB uses "emit" as a name.
#include <tbb/parallel_for.h>

#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Baseline.h"
#include "fileio/CompositeReadback.h"
#include "fileio/GifWriter.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageEncoder.h"
#include "fileio/ImportImage.h"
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

// Large PNG files as other programs write them: a photo-like picture (smooth gradients with
// fine noise), each row filtered by libpng's choice (the smallest sum of magnitudes), the whole
// compressed by zlib at its default level into IDAT chunks of 8 KiB.
// grey8: one channel of 8 bits, with a gAMA of 1/2.2 and no cHRM, as ImageMagick writes every
// grey PNG. rgb16Keyed: RGB of 16 bits with a tRNS colour key, as pnmtopng -transparent writes.
enum class PngKind { rgb8, rgb16, rgba8, grey8, rgb16Keyed };

std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

std::vector<std::uint8_t> photoRow(std::int64_t y, int channels, int sampleBytes,
                                   std::int64_t side) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side * channels * sampleBytes));
    const double fy = static_cast<double>(y) / side;
    for (std::int64_t x = 0; x < side; ++x) {
        const double fx = static_cast<double>(x) / side;
        const std::array<double, 4> smooth = {
            0.5 + 0.35 * std::sin(fx * 6.1 + fy * 2.3) + 0.1 * std::cos(fy * 17.0),
            0.45 + 0.3 * std::sin(fx * 3.7 - fy * 5.1 + 1.0) + 0.1 * std::sin(fx * fy * 40.0),
            0.4 + 0.4 * std::cos(fx * 2.2 + fy * 4.4) * fy,
            0.6 + 0.4 * std::sin(fx * 9.0) * std::cos(fy * 7.0)};
        for (int c = 0; c < channels; ++c) {
            const double amplitude = c == 3 ? 0.002 : 0.012;
            const double n = (static_cast<int>(noise(static_cast<std::uint32_t>(x),
                                                     static_cast<std::uint32_t>(y),
                                                     static_cast<std::uint32_t>(c)) %
                                               2001) -
                              1000) /
                             1000.0 * amplitude;
            const double v = std::clamp(smooth[static_cast<std::size_t>(c)] + n, 0.0, 1.0);
            const std::size_t at = static_cast<std::size_t>((x * channels + c) * sampleBytes);
            if (sampleBytes == 1) {
                row[at] = static_cast<std::uint8_t>(v * 255 + 0.5);
            } else {
                const auto k = static_cast<std::uint32_t>(v * 65535 + 0.5);
                row[at] = static_cast<std::uint8_t>(k >> 8);
                row[at + 1] = static_cast<std::uint8_t>(k);
            }
        }
    }
    return row;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The row filtered as libpng chooses: filter type byte, then the filtered bytes.
std::vector<std::uint8_t> filterRow(const std::vector<std::uint8_t>& row,
                                    const std::vector<std::uint8_t>& above, std::size_t pixel) {
    std::vector<std::uint8_t> best;
    std::uint64_t bestCost = UINT64_MAX;
    for (int filter = 0; filter < 5; ++filter) {
        std::vector<std::uint8_t> out(row.size() + 1);
        out[0] = static_cast<std::uint8_t>(filter);
        std::uint64_t cost = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int x = row[i], b = above[i], a = i >= pixel ? row[i - pixel] : 0;
            const int c = i >= pixel ? above[i - pixel] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            out[i + 1] = static_cast<std::uint8_t>(x - predicted);
            cost += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(out[i + 1])));
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = std::move(out);
        }
    }
    return best;
}

void appendChunk(QByteArray& file, const char* type, const std::uint8_t* data, std::size_t size) {
    const auto be32 = [&](std::uint32_t v) {
        const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 8), static_cast<char>(v)};
        file.append(bytes, 4);
    };
    be32(static_cast<std::uint32_t>(size));
    const qsizetype start = file.size();
    file.append(type, 4);
    file.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    be32(static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(file.constData() + start), static_cast<uInt>(size + 4))));
}

QByteArray writePhotoPng(PngKind kind, std::int64_t side = kSide) {
    const int channels = kind == PngKind::rgba8 ? 4 : kind == PngKind::grey8 ? 1 : 3;
    const int sampleBytes = kind == PngKind::rgb16 || kind == PngKind::rgb16Keyed ? 2 : 1;
    const std::size_t pixel = static_cast<std::size_t>(channels * sampleBytes);
    // The rows in parallel, filtered against the one above.
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(side));
    tbb::parallel_for(std::int64_t{0}, side, [&](std::int64_t y) {
        rows[static_cast<std::size_t>(y)] = photoRow(y, channels, sampleBytes, side);
    });
    std::vector<std::vector<std::uint8_t>> filtered(rows.size());
    const std::vector<std::uint8_t> zeros(rows[0].size());
    tbb::parallel_for(std::size_t{0}, rows.size(), [&](std::size_t y) {
        filtered[y] = filterRow(rows[y], y == 0 ? zeros : rows[y - 1], pixel);
    });
    rows.clear();

    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13] = {};
    header[2] = static_cast<std::uint8_t>(side >> 8);
    header[6] = static_cast<std::uint8_t>(side >> 8);
    header[8] = static_cast<std::uint8_t>(8 * sampleBytes);
    header[9] = kind == PngKind::rgba8 ? 6 : kind == PngKind::grey8 ? 0 : 2;
    appendChunk(file, "IHDR", header, sizeof header);
    if (kind == PngKind::grey8) {
        const std::uint8_t gamma[4] = {0x00, 0x00, 0xB1, 0x8F};  // 45455: 1/2.2
        appendChunk(file, "gAMA", gamma, sizeof gamma);
    }
    if (kind == PngKind::rgb16Keyed) {
        const std::uint8_t key[6] = {0x80, 0x01, 0x70, 0x02, 0x60, 0x03};
        appendChunk(file, "tRNS", key, sizeof key);
    }
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    std::vector<std::uint8_t> compressed;
    std::uint8_t out[1 << 16];
    for (std::size_t y = 0; y <= filtered.size(); ++y) {
        const bool last = y == filtered.size();
        stream.next_in = last ? nullptr : filtered[y].data();
        stream.avail_in = last ? 0 : static_cast<uInt>(filtered[y].size());
        do {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.insert(compressed.end(), out, out + (sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    for (std::size_t at = 0; at < compressed.size(); at += 8192)
        appendChunk(file, "IDAT", compressed.data() + at,
                    std::min<std::size_t>(8192, compressed.size() - at));
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

// The files, written once per run into a temporary folder, or into the folder that
// VELVIK_BENCH_PNG_DIR names, where they stay (and are reused) for timing other programs'
// decoding of the very same files.
const QString& photoPngPath(PngKind kind) {
    static QTemporaryDir temporary;
    static const QString keep = qEnvironmentVariable("VELVIK_BENCH_PNG_DIR");
    static std::map<PngKind, QString> paths;
    auto found = paths.find(kind);
    if (found == paths.end()) {
        const QString name = QStringLiteral("photo%1.png").arg(static_cast<int>(kind));
        const QString path = keep.isEmpty() ? temporary.filePath(name) : keep + u'/' + name;
        QFile file(path);
        if (!keep.isEmpty() && file.exists())
            return paths.emplace(kind, path).first->second;
        if (!file.open(QIODevice::WriteOnly) || file.write(writePhotoPng(kind)) < 0)
            std::abort();
        found = paths.emplace(kind, path).first;
    }
    return found->second;
}

const char* kindName(PngKind kind) {
    switch (kind) {
        case PngKind::rgb8:
            return "rgb8";
        case PngKind::rgb16:
            return "rgb16";
        case PngKind::rgba8:
            return "rgba8";
        case PngKind::grey8:
            return "grey8 gAMA 1/2.2";
        case PngKind::rgb16Keyed:
            return "rgb16 tRNS";
    }
    return "";
}

// Opens an 8192 x 8192 PNG file into a document through the import path, as File > Open does:
// reading, decoding, the layer's upload and its thumbnails. Argument: RGB 8-bit, RGB 16-bit,
// RGBA 8-bit. Compare with other programs' decoding of the same kind of file on the same
// machine (libvips, GEGL and ImageMagick decode on one core).
void BM_ImportLargePng(benchmark::State& state) {
    const auto kind = static_cast<PngKind>(state.range(0));
    state.SetLabel(kindName(kind));
    const QString& path = photoPngPath(kind);
    gpu::GpuContext* context = &gpu::GpuContext::shared();
    for (auto _ : state) {
        auto document = fileio::importImage(path, *context);
        if (!document)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(document);
    }
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_ImportLargePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times decode over the iterations and Qt's reader once (qtDrawing: its drawing, in the drawing
// buffer's format), reporting `vs_baseline`, the speed over Qt's, and `qt_ms`, Qt's time.
template <class QtDrawing, class Decode>
void compareWithQtReader(benchmark::State& state, const QtDrawing& qtDrawing,
                         const Decode& decode) {
    const auto qtStart = std::chrono::steady_clock::now();
    const QImage drawing = qtDrawing();
    const double qtSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - qtStart).count();
    if (drawing.isNull())
        return state.SkipWithError("Qt's reader failed");
    const double seconds = runTimed(state, [&] {
        auto decoded = decode();
        if (!decoded)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    });
    const auto bytes = static_cast<std::size_t>(drawing.sizeInBytes());
    reportVsBaseline(state, bytes, seconds, static_cast<double>(bytes) / qtSeconds);
    state.counters["qt_ms"] = qtSeconds * 1e3;
}

// The same for files in memory: Qt's reader of qtFile, read as format, and the conversion into
// the drawing format, against the import's decoding of file (the same image, where Qt's reader
// cannot read file's variant).
void compareWithQtReaderOf(benchmark::State& state, const QByteArray& qtFile, const char* format,
                           const QByteArray& file) {
    QImageReader::setAllocationLimit(0);  // Qt's default stops at 256 MiB
    compareWithQtReader(
        state,
        [&] {
            return QImage::fromData(qtFile, format)
                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        },
        [&] { return fileio::decodeImageData(file); });
}

// The decoding alone, of the same files, into the drawing buffer. `vs_baseline`: its speed
// over that of Qt's PNG reader (libpng, one core) and the conversion into the drawing format,
// measured once in the same run (`qt_ms`: their time).
void BM_DecodeLargePngFile(benchmark::State& state) {
    const auto kind = static_cast<PngKind>(state.range(0));
    state.SetLabel(kindName(kind));
    const QString& path = photoPngPath(kind);
    QImageReader::setAllocationLimit(0);  // Qt's default stops at 256 MiB
    compareWithQtReader(
        state,
        [&] { return QImage(path, "PNG").convertToFormat(QImage::Format_RGBA8888_Premultiplied); },
        [&] { return fileio::decodeImageFile(path); });
}
BENCHMARK(BM_DecodeLargePngFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decodes a photo-like PNG of 4096 or 8192 pixels a side from memory into the drawing.
// Arguments: the side, and the kind: RGBA 8-bit, or grey 8-bit with a gAMA of 1/2.2 and no
// cHRM, as ImageMagick writes every grey PNG.
void BM_DecodePngBySide(benchmark::State& state) {
    const std::int64_t side = state.range(0);
    const auto kind = static_cast<PngKind>(state.range(1));
    state.SetLabel(kindName(kind));
    static std::map<std::pair<std::int64_t, PngKind>, QByteArray> files;
    QByteArray& png = files[{side, kind}];
    if (png.isEmpty())
        png = writePhotoPng(kind, side);
    for (auto _ : state) {
        const auto decoded = fileio::decodeImageData(png);
        if (!decoded.ok())
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * side * side * 4);
}
BENCHMARK(BM_DecodePngBySide)
    ->ArgsProduct({{4096, 8192},
                   {static_cast<int>(PngKind::rgba8), static_cast<int>(PngKind::grey8)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Decodes a 16-bit RGB PNG with a tRNS colour key, of 4096 or 8192 pixels a side, from memory
// into the drawing. `vs_baseline`: its speed over that of Qt's reader (which scrambles such a
// file's pixels, but takes the time it takes) and the conversion into the drawing format.
void BM_DecodeKeyedPngBySide(benchmark::State& state) {
    const std::int64_t side = state.range(0);
    state.SetLabel(kindName(PngKind::rgb16Keyed));
    const QByteArray png = writePhotoPng(PngKind::rgb16Keyed, side);
    compareWithQtReaderOf(state, png, "PNG", png);
}
BENCHMARK(BM_DecodeKeyedPngBySide)
    ->Arg(4096)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A valid PNG of flat colour at the largest size, 16384 pixels a side, RGBA of 8 or 16 bits:
// every row after the first filtered "up" to zeros, so the file is only a megabyte or two,
// near deflate's largest expansion. Written once per run.
const QString& flatPngPath(int sampleBytes) {
    static QTemporaryDir temporary;
    static std::map<int, QString> paths;
    if (const auto found = paths.find(sampleBytes); found != paths.end())
        return found->second;
    constexpr std::uint32_t kFlatSide = 16384;
    const std::size_t rowBytes = kFlatSide * 4 * static_cast<std::size_t>(sampleBytes);
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13] = {};
    header[2] = kFlatSide >> 8;
    header[6] = kFlatSide >> 8;
    header[8] = static_cast<std::uint8_t>(8 * sampleBytes);
    header[9] = 6;
    appendChunk(file, "IHDR", header, sizeof header);
    // The first row: the colour itself (filter none); the others: zeros (filter up).
    std::vector<std::uint8_t> first(rowBytes + 1), others(rowBytes + 1, 0);
    first[0] = 0;
    others[0] = 2;
    const std::uint8_t colour[8] = {0x30, 0x31, 0x90, 0x91, 0xC0, 0xC1, 0xFF, 0xFF};
    for (std::size_t i = 0; i < rowBytes; ++i) {
        const std::size_t sample = sampleBytes == 2 ? i % 8 : 2 * (i % 4);
        first[i + 1] = colour[sample];
    }
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> out(1 << 20);
    for (std::uint32_t y = 0; y <= kFlatSide; ++y) {
        const bool last = y == kFlatSide;
        std::vector<std::uint8_t>& row = y == 0 ? first : others;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.insert(compressed.end(), out.data(),
                              out.data() + (out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    for (std::size_t at = 0; at < compressed.size(); at += 1 << 20)
        appendChunk(file, "IDAT", compressed.data() + at,
                    std::min<std::size_t>(std::size_t{1} << 20, compressed.size() - at));
    appendChunk(file, "IEND", nullptr, 0);
    const QString path = temporary.filePath(QStringLiteral("flat%1.png").arg(sampleBytes));
    QFile outFile(path);
    if (!outFile.open(QIODevice::WriteOnly) || outFile.write(file) != file.size())
        std::abort();
    return paths.emplace(sampleBytes, path).first->second;
}

// Opens the flat 16384-pixel square: the bound that refuses a file too small for the image it
// declares must never refuse a true one, however well it compresses. Argument: bytes per
// sample (1 or 2). `file_MB`: the file's size.
void BM_DecodeFlatPng16384(benchmark::State& state) {
    const int sampleBytes = static_cast<int>(state.range(0));
    state.SetLabel(sampleBytes == 1 ? "rgba8" : "rgba16");
    const QString& path = flatPngPath(sampleBytes);
    for (auto _ : state) {
        auto decoded = fileio::decodeImageFile(path);
        if (!decoded || decoded->width != 16384 || decoded->height != 16384)
            state.SkipWithError("the flat image did not open");
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_DecodeFlatPng16384)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// PNM files of 4096 or 8192 pixels a side, decoded from memory into the drawing by the PNM
// decoder. Arguments: the side, and the kind: 0 binary PPM, 1 binary PGM of 16 bits, 2 plain
// PBM (its bits between spaces, which Qt's reader needs). `vs_baseline`: the speed over that of
// Qt's reader and its conversion to the drawing, measured once in the same run.
QByteArray pnmFile(std::int64_t side, int kind) {
    const auto pixels = static_cast<std::size_t>(side * side);
    QByteArray file = (kind == 0   ? "P6\n"
                       : kind == 1 ? "P5\n"
                                   : "P1\n") +
                      QByteArray::number(side) + " " + QByteArray::number(side) + "\n" +
                      (kind == 0   ? "255\n"
                       : kind == 1 ? "65535\n"
                                   : "");
    const qsizetype header = file.size();
    if (kind == 2) {
        file.resize(header + static_cast<qsizetype>(2 * pixels));
        char* out = file.data() + header;
        for (std::int64_t y = 0; y < side; ++y) {
            for (std::int64_t x = 0; x < side; ++x) {
                const std::uint32_t bit =
                    noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0) & 1;
                *out++ = static_cast<char>('0' + bit);
                *out++ = x + 1 == side ? '\n' : ' ';
            }
        }
        return file;
    }
    const std::size_t samples = pixels * (kind == 0 ? 3 : 2);
    file.resize(header + static_cast<qsizetype>(samples));
    auto* out = reinterpret_cast<std::uint8_t*>(file.data() + header);
    tbb::parallel_for(std::int64_t{0}, side, [&](std::int64_t y) {
        const std::size_t rowBytes = samples / static_cast<std::size_t>(side);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            out[static_cast<std::size_t>(y) * rowBytes + i] =
                sample(static_cast<std::int64_t>(i / 3), y, static_cast<int>(i % 3));
        }
    });
    return file;
}

void BM_DecodePnm(benchmark::State& state) {
    const std::int64_t side = state.range(0);
    const int kind = static_cast<int>(state.range(1));
    state.SetLabel(kind == 0 ? "binary PPM" : kind == 1 ? "binary PGM 16-bit" : "plain PBM");
    const QByteArray file = pnmFile(side, kind);
    QImageReader::setAllocationLimit(0);  // Qt's default stops at 256 MiB
    compareWithQtReader(
        state,
        [&] {
            return QImage::fromData(file).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        },
        [&] { return fileio::decodeImageData(file); });
}
BENCHMARK(BM_DecodePnm)
    ->ArgsProduct({{4096, 8192}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// XBM files of 4096 or 8192 pixels a side, noise, their values written as netpbm's pbmtoxbm
// writes them (12 a line). Arguments: the side, and the form: 0 X11 (8-bit values), 1 X10
// (16-bit values). `vs_baseline`: the speed over that of Qt's reader, which read X11 files
// before, on the X11 file of the same side, and its conversion to the drawing.
QByteArray xbmFile(std::int64_t side, bool x10) {
    const int digits = x10 ? 4 : 2;
    const std::int64_t perRow = (side + 4 * digits - 1) / (4 * digits);
    QByteArray file = "#define noise_width " + QByteArray::number(side) +
                      "\n#define noise_height " + QByteArray::number(side) + "\nstatic " +
                      (x10 ? "short" : "char") + " noise_bits[] = {\n";
    const char* hex = "0123456789abcdef";
    for (std::int64_t i = 0; i < perRow * side; ++i) {
        const std::uint32_t value = noise(static_cast<std::uint32_t>(i % perRow),
                                          static_cast<std::uint32_t>(i / perRow), 1);
        file += i % 12 == 0 ? " 0x" : "0x";
        for (int d = digits - 1; d >= 0; --d)
            file += hex[(value >> (4 * d)) & 15];
        file += i + 1 == perRow * side ? "};\n" : i % 12 == 11 ? ",\n" : ",";
    }
    return file;
}

void BM_DecodeXbm(benchmark::State& state) {
    const std::int64_t side = state.range(0);
    const bool x10 = state.range(1) == 1;
    state.SetLabel(x10 ? "X10" : "X11");
    const QByteArray file = xbmFile(side, x10);
    const QByteArray x11 = x10 ? xbmFile(side, false) : file;
    compareWithQtReaderOf(state, x11, "XBM", file);
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_DecodeXbm)
    ->ArgsProduct({{4096, 8192}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Decodes a GIF of 256 colours, 4096 or 8192 pixels a side (the argument). The gate follows
// the first frame's codes once to see that they stand for every pixel, then giflib decodes them:
// `vs_baseline` is the speed over that of Qt's reader (which read GIF files before) and its
// conversion to the drawing alone, measured in the same run.
void BM_DecodeLargeGif(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    QImage image(side, side, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, (i * 7) & 0xFF, 255 - i));
    image.setColorTable(colours);
    for (int y = 0; y < side; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < side; ++x)
            row[x] = sample(x, y, 0);
    }
    const QByteArray gif = *fileio::writeGif(image.convertToFormat(QImage::Format_RGB32), false);
    QImageReader::setAllocationLimit(0);  // Qt's default stops at 256 MiB
    const auto qtDecode = [&] {
        QBuffer buffer;
        buffer.setData(gif);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        return reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    };
    compareWithQtReader(state, qtDecode, [&] { return fileio::decodeImageData(gif); });
}
BENCHMARK(BM_DecodeLargeGif)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// A BMP of side x side pixels at bitsPerPixel (16: RGB565 in bit fields; 24; 32: 8-8-8-8 with
// alpha in a V5 header's bit fields), rows bottom up.
QByteArray largeBmp(int side, int bitsPerPixel) {
    const std::int64_t rowBytes = (std::int64_t{side} * bitsPerPixel + 31) / 32 * 4;
    const std::uint32_t infoSize = bitsPerPixel == 24 ? 40 : 124;
    const std::uint32_t rowsAt = 14 + infoSize;
    QByteArray bmp(static_cast<qsizetype>(rowsAt + rowBytes * side), '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(bmp.data());
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<std::uint32_t>(bmp.size()), 4);
    put(10, rowsAt, 4);
    put(14, infoSize, 4);
    put(18, static_cast<std::uint32_t>(side), 4);
    put(22, static_cast<std::uint32_t>(side), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bitsPerPixel), 2);
    if (bitsPerPixel != 24) {
        put(30, 3, 4);  // bit fields, in the V5 header
        const std::uint32_t masks16[] = {0xF800, 0x07E0, 0x001F, 0};
        const std::uint32_t masks32[] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        for (int i = 0; i < 4; ++i)
            put(54 + 4 * static_cast<std::size_t>(i), (bitsPerPixel == 16 ? masks16 : masks32)[i],
                4);
    }
    for (int y = 0; y < side; ++y) {
        std::uint8_t* row = bytes + rowsAt + rowBytes * y;
        for (int x = 0; x < side * bitsPerPixel / 8; ++x)
            row[x] = sample(x, y, 1);
    }
    return bmp;
}

// Decodes a BMP of 4096 or 8192 pixels a side (the first argument) at 16, 24 or 32 bits a pixel
// (the second) with the import's BMP reader; `vs_baseline` is the speed over that of Qt's reader
// (which read them before) and its conversion to the drawing alone, measured in the same run.
void BM_DecodeLargeBmp(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    const QByteArray bmp = largeBmp(side, bits);
    QImageReader::setAllocationLimit(0);
    const auto qtDecode = [&] {
        QBuffer buffer;
        buffer.setData(bmp);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        return reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    };
    compareWithQtReader(state, qtDecode, [&] { return fileio::decodeImageData(bmp); });
}
BENCHMARK(BM_DecodeLargeBmp)
    ->ArgsProduct({{4096, 8192}, {16, 24, 32}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velvik::bench
