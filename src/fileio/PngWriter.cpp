#include "fileio/PngWriter.h"

#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "fileio/ParallelDeflate.h"

namespace velvik::fileio {
namespace {

// The zlib level of the image data: close to the size of Qt's writer (level 6) at a fraction
// of its time once spread over the cores.
constexpr int kPngDeflateLevel = 3;
// Rows unpremultiplied and filtered per task; big enough that Qt's conversion of a band and
// the task itself cost little beside the work.
constexpr int kBandRows = 64;
// Compressed image data per IDAT chunk.
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
// Input bytes per Adler-32 task.
constexpr std::size_t kAdlerChunk = std::size_t{4} << 20;

void appendBigEndian(QByteArray& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char* type, const char* data, std::size_t size) {
    appendBigEndian(out, static_cast<std::uint32_t>(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, static_cast<qsizetype>(size));
    appendBigEndian(
        out, static_cast<std::uint32_t>(
                 crc32_z(0, reinterpret_cast<const Bytef*>(out.constData() + start), size + 4)));
}

int paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
              toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Filters one row of 4-byte pixels with each of the five filters and keeps the one whose
// bytes, taken as signed, have the smallest sum of magnitudes. previous is the row above
// (zeros for the first row). out holds the filter type and then the row.
void filterRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
               std::uint8_t* out, std::array<std::vector<std::uint8_t>, 5>& trial) {
    constexpr std::size_t kPixel = 4;
    std::array<std::uint64_t, 5> cost{};
    for (std::size_t i = 0; i < length; ++i) {
        const int current = row[i];
        const int left = i >= kPixel ? row[i - kPixel] : 0;
        const int up = previous[i];
        const int upLeft = i >= kPixel ? previous[i - kPixel] : 0;
        const std::uint8_t filtered[5] = {
            static_cast<std::uint8_t>(current), static_cast<std::uint8_t>(current - left),
            static_cast<std::uint8_t>(current - up),
            static_cast<std::uint8_t>(current - ((left + up) >> 1)),
            static_cast<std::uint8_t>(current - paeth(left, up, upLeft))};
        for (int f = 0; f < 5; ++f) {
            trial[f][i] = filtered[f];
            cost[f] += filtered[f] < 128 ? filtered[f] : 256 - filtered[f];
        }
    }
    const std::size_t best =
        static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = static_cast<std::uint8_t>(best);
    std::copy(trial[best].begin(), trial[best].end(), out + 1);
}

// The filtered image data: for every row its filter type and filtered bytes.
std::vector<std::uint8_t> filteredRows(const QImage& image) {
    const int width = image.width(), height = image.height();
    const std::size_t length = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(height) * (length + 1));
    const int bands = (height + kBandRows - 1) / kBandRows;
    const bool straight = image.format() == QImage::Format_RGBA8888;
    tbb::parallel_for(0, bands, [&](int band) {
        const int y0 = band * kBandRows;
        const int y1 = std::min(height, y0 + kBandRows);
        // The band and the row above it, straight RGBA as Qt converts them.
        const int first = std::max(0, y0 - 1);
        const QImage source(image.constScanLine(first), width, y1 - first, image.bytesPerLine(),
                            image.format());
        const QImage rows = straight ? source : source.convertToFormat(QImage::Format_RGBA8888);
        const std::vector<std::uint8_t> zeros(y0 == 0 ? length : 0, 0);
        std::array<std::vector<std::uint8_t>, 5> trial;
        for (auto& t : trial)
            t.resize(length);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* previous =
                y == 0 ? zeros.data() : rows.constScanLine(y - 1 - first);
            filterRow(rows.constScanLine(y - first), previous, length,
                      data.data() + static_cast<std::size_t>(y) * (length + 1), trial);
        }
    });
    return data;
}

// Adler-32 of the data, in parallel chunks combined in order.
std::uint32_t adler32Parallel(const std::vector<std::uint8_t>& data) {
    const std::size_t chunks =
        std::max<std::size_t>(1, (data.size() + kAdlerChunk - 1) / kAdlerChunk);
    std::vector<uLong> sums(chunks);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t i) {
        const std::size_t start = i * kAdlerChunk;
        const std::size_t size = std::min(kAdlerChunk, data.size() - start);
        sums[i] = adler32_z(adler32_z(0, nullptr, 0), data.data() + start, size);
    });
    uLong adler = sums[0];
    for (std::size_t i = 1; i < chunks; ++i) {
        const std::size_t size = std::min(kAdlerChunk, data.size() - i * kAdlerChunk);
        adler = adler32_combine(adler, sums[i], static_cast<z_off_t>(size));
    }
    return static_cast<std::uint32_t>(adler);
}

QByteArray header(const QImage& image) {
    QByteArray ihdr;
    appendBigEndian(ihdr, static_cast<std::uint32_t>(image.width()));
    appendBigEndian(ihdr, static_cast<std::uint32_t>(image.height()));
    // 8 bits, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    return ihdr;
}

}  // namespace

std::optional<QByteArray> writePng(const QImage& source) {
    if (source.isNull())
        return std::nullopt;
    // Bands are converted by wrapping rows of the image, which only 32-bit formats allow
    // (no colour table, whole bytes per pixel); others are converted whole first.
    const QImage image =
        source.depth() == 32 ? source : source.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    try {
        const std::vector<std::uint8_t> filtered = filteredRows(image);
        // The zlib stream: its header (deflate, 32 KiB window, level hint "fast"), the raw
        // deflate stream, then the Adler-32 of the filtered data.
        std::vector<std::byte> stream = {std::byte{0x78}, std::byte{0x5E}};
        const std::span<const std::byte> input = std::as_bytes(std::span(filtered));
        stream.reserve(static_cast<std::size_t>(deflateParallelBound(input.size())) + 6);
        DeflateResult deflated;
        const bool ok = deflateParallel(
            ByteParts(&input, 1),
            [&](std::span<const std::byte> bytes) {
                stream.insert(stream.end(), bytes.begin(), bytes.end());
                return true;
            },
            deflated, std::size_t{1} << 20, kPngDeflateLevel);
        if (!ok)
            return std::nullopt;
        const std::uint32_t adler = adler32Parallel(filtered);
        for (int shift = 24; shift >= 0; shift -= 8)
            stream.push_back(static_cast<std::byte>((adler >> shift) & 0xFF));

        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        png.reserve(static_cast<qsizetype>(stream.size() + stream.size() / kIdatBytes * 12 + 128));
        const QByteArray ihdr = header(image);
        appendChunk(png, "IHDR", ihdr.constData(), static_cast<std::size_t>(ihdr.size()));
        if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
            QByteArray density;
            appendBigEndian(density, static_cast<std::uint32_t>(image.dotsPerMeterX()));
            appendBigEndian(density, static_cast<std::uint32_t>(image.dotsPerMeterY()));
            density.append('\x01');  // per metre
            appendChunk(png, "pHYs", density.constData(), 9);
        }
        for (std::size_t at = 0; at < stream.size(); at += kIdatBytes) {
            appendChunk(png, "IDAT", reinterpret_cast<const char*>(stream.data() + at),
                        std::min(kIdatBytes, stream.size() - at));
        }
        appendChunk(png, "IEND", nullptr, 0);
        return png;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace velvik::fileio
