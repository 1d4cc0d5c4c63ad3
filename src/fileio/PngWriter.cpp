#include "fileio/PngWriter.h"

#include <tbb/enumerable_thread_specific.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

#include "fileio/ParallelDeflate.h"
#include "fileio/PngRowFilter.h"

namespace velvik::fileio {
namespace {

// Filtered bytes per deflate chunk, roughly: enough for the compressor's start-up and the
// rows filtered again for each chunk's window to cost little.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Pixels per piece Qt converts: small enough to stay in the cache, and below the size at
// which Qt's converters share the work with a thread pool of their own.
constexpr int kConversionPixels = 1 << 16;
// zlib stream header: deflate with a 32 KiB window, level hint "fastest".
constexpr char kZlibHeader[2] = {0x78, 0x01};

void appendBigEndian(QByteArray& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

// One PNG chunk whose data is the pieces joined.
void appendChunk(QByteArray& out, const char* type,
                 std::initializer_list<std::span<const char>> pieces) {
    std::size_t size = 0;
    for (const std::span<const char> piece : pieces)
        size += piece.size();
    appendBigEndian(out, static_cast<std::uint32_t>(size));
    out.append(type, 4);
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type), 4);
    for (const std::span<const char> piece : pieces) {
        // Skipped when empty: zlib gives a new CRC for no bytes.
        if (piece.empty())
            continue;
        out.append(piece.data(), static_cast<qsizetype>(piece.size()));
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    }
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

std::span<const char> chars(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The image data as deflateParallel's source: chunks of whole rows, each read, converted to
// straight RGBA and filtered when its thread asks for it. A chunk's window is the end of the
// rows before it, filtered again: the same bytes, since a filtered row depends only on the
// row and the one above.
class FilteredRowSource final : public DeflateSource {
public:
    explicit FilteredRowSource(const PngPixels& pixels)
        : pixels_(pixels),
          rawBytes_(static_cast<std::size_t>(pixels.width) * 4),
          filteredBytes_(rawBytes_ + 1),
          chunkRows_(static_cast<int>(std::max<std::size_t>(1, kChunkBytes / filteredBytes_))),
          windowRows_(static_cast<int>((kDeflateWindow + filteredBytes_ - 1) / filteredBytes_)) {}

    std::uint64_t chunkCount() const override {
        return static_cast<std::uint64_t>((pixels_.height + chunkRows_ - 1) / chunkRows_);
    }

    bool read(std::uint64_t index, DeflateChunk& chunk) override {
        try {
            return readOrThrow(static_cast<int>(index), chunk);
        } catch (...) {
            return false;
        }
    }

private:
    // A thread's rows: raw (read, then straight) from the row above the first filtered one,
    // and filtered.
    struct Scratch {
        std::vector<std::uint8_t> raw;
        std::vector<std::uint8_t> filtered;
        std::vector<std::uint8_t> zeros;
    };

    bool readOrThrow(int index, DeflateChunk& chunk) {
        const int first = index * chunkRows_;
        const int end = std::min(pixels_.height, first + chunkRows_);
        const int firstFiltered = first - std::min(first, windowRows_);
        const int firstRaw = std::max(0, firstFiltered - 1);
        Scratch& scratch = scratch_.local();
        if (scratch.zeros.empty()) {
            const auto rows = static_cast<std::size_t>(chunkRows_ + windowRows_ + 1);
            scratch.raw.resize(rows * rawBytes_);
            scratch.filtered.resize(rows * filteredBytes_);
            scratch.zeros.resize(rawBytes_);
        }
        if (!pixels_.readRows(firstRaw, end - firstRaw, scratch.raw.data()))
            return false;
        if (pixels_.format != QImage::Format_RGBA8888 &&
            !makeStraight(scratch.raw.data(), end - firstRaw)) {
            return false;
        }
        const auto rawRow = [&](int y) {
            return scratch.raw.data() + static_cast<std::size_t>(y - firstRaw) * rawBytes_;
        };
        for (int y = firstFiltered; y < end; ++y) {
            filterPngRow(rawRow(y), y == 0 ? scratch.zeros.data() : rawRow(y - 1), rawBytes_,
                         scratch.filtered.data() +
                             static_cast<std::size_t>(y - firstFiltered) * filteredBytes_);
        }
        const auto* bytes = reinterpret_cast<const std::byte*>(scratch.filtered.data());
        const std::size_t start = static_cast<std::size_t>(first - firstFiltered) * filteredBytes_;
        const std::size_t window = std::min(kDeflateWindow, start);
        if (window > 0)
            chunk.window.emplace_back(bytes + start - window, window);
        chunk.data.emplace_back(bytes + start,
                                static_cast<std::size_t>(end - first) * filteredBytes_);
        return true;
    }

    // Converts rows of pixels_.format in place to straight RGBA, in pieces.
    bool makeStraight(std::uint8_t* rows, int count) const {
        const int pieceRows = std::max(1, kConversionPixels / pixels_.width);
        for (int y = 0; y < count; y += pieceRows) {
            const int n = std::min(pieceRows, count - y);
            std::uint8_t* piece = rows + static_cast<std::size_t>(y) * rawBytes_;
            const QImage source(piece, pixels_.width, n, static_cast<qsizetype>(rawBytes_),
                                pixels_.format);
            const QImage straight = source.convertToFormat(QImage::Format_RGBA8888);
            if (straight.isNull())
                return false;
            for (int row = 0; row < n; ++row)
                std::memcpy(piece + static_cast<std::size_t>(row) * rawBytes_,
                            straight.constScanLine(row), rawBytes_);
        }
        return true;
    }

    const PngPixels& pixels_;
    std::size_t rawBytes_;
    std::size_t filteredBytes_;
    int chunkRows_;
    int windowRows_;
    tbb::enumerable_thread_specific<Scratch> scratch_;
};

QByteArray header(const PngPixels& pixels) {
    QByteArray ihdr;
    appendBigEndian(ihdr, static_cast<std::uint32_t>(pixels.width));
    appendBigEndian(ihdr, static_cast<std::uint32_t>(pixels.height));
    // 8 bits, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    return ihdr;
}

}  // namespace

std::optional<QByteArray> writePng(const PngPixels& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0 || !pixels.readRows)
        return std::nullopt;
    try {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        appendChunk(png, "IHDR", {chars(header(pixels))});
        if (pixels.dotsPerMeterX > 0 && pixels.dotsPerMeterY > 0) {
            QByteArray density;
            appendBigEndian(density, static_cast<std::uint32_t>(pixels.dotsPerMeterX));
            appendBigEndian(density, static_cast<std::uint32_t>(pixels.dotsPerMeterY));
            density.append('\x01');  // per metre
            appendChunk(png, "pHYs", {chars(density)});
        }
        // The image data is one zlib stream: its header, the deflated filtered rows, then
        // their Adler-32, split over IDAT chunks.
        FilteredRowSource source(pixels);
        bool first = true;
        const auto sink = [&](std::span<const std::byte> bytes) {
            const std::span<const char> deflated(reinterpret_cast<const char*>(bytes.data()),
                                                 bytes.size());
            appendChunk(
                png, "IDAT",
                {first ? std::span<const char>(kZlibHeader) : std::span<const char>(), deflated});
            first = false;
            return true;
        };
        DeflateResult deflated;
        if (!deflateParallel(source, sink, DeflateChecksum::adler32, deflated))
            return std::nullopt;
        QByteArray adler;
        appendBigEndian(adler, deflated.adler32);
        appendChunk(png, "IDAT", {chars(adler)});
        appendChunk(png, "IEND", {});
        return png;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> writePng(const QImage& source) {
    if (source.isNull())
        return std::nullopt;
    // Rows are converted in pieces by wrapping them, which only 32-bit formats allow (no
    // colour table, whole bytes per pixel); others are converted whole first.
    const QImage image =
        source.depth() == 32 ? source : source.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    PngPixels pixels{image.width(),
                     image.height(),
                     image.format(),
                     image.dotsPerMeterX(),
                     image.dotsPerMeterY(),
                     [&](int y, int count, std::uint8_t* out) {
                         for (int row = 0; row < count; ++row)
                             std::memcpy(out + static_cast<std::size_t>(row) * rowBytes,
                                         image.constScanLine(y + row), rowBytes);
                         return true;
                     }};
    return writePng(pixels);
}

}  // namespace velvik::fileio
