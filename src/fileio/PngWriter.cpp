#include "fileio/PngWriter.h"

#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "fileio/ParallelDeflate.h"

namespace velvik::fileio {
namespace {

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

// Sum of the bytes taken as signed values' magnitudes: libpng's measure of how well a
// filtered row will compress.
std::uint64_t signedMagnitudeSum(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += static_cast<std::uint64_t>(
            std::abs(static_cast<int>(static_cast<std::int8_t>(bytes[i]))));
    return sum;
}

// The five PNG filters of one row of 4-byte pixels, each in its own plain loop over the
// row so that the compiler vectorises it. previous is the row above (zeros for the first).
void applyFilters(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                  std::array<std::vector<std::uint8_t>, 5>& out) {
    constexpr std::size_t kPixel = 4;
    std::uint8_t* none = out[0].data();
    std::uint8_t* sub = out[1].data();
    std::uint8_t* up = out[2].data();
    std::uint8_t* average = out[3].data();
    std::uint8_t* paeth = out[4].data();
    const std::size_t head = std::min(kPixel, length);
    for (std::size_t i = 0; i < length; ++i) {
        none[i] = row[i];
        up[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
    }
    // The first pixel has no left neighbour (nor upper-left): they count as zero.
    for (std::size_t i = 0; i < head; ++i) {
        sub[i] = row[i];
        average[i] = static_cast<std::uint8_t>(row[i] - (previous[i] >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
    }
    for (std::size_t i = head; i < length; ++i) {
        const int a = row[i - kPixel], b = previous[i], c = previous[i - kPixel];
        sub[i] = static_cast<std::uint8_t>(row[i] - a);
        average[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
        // Paeth's predictor: whichever of left, up and upper-left is nearest to
        // left + up - upper-left, preferring them in that order.
        const int toLeft = std::abs(b - c), toUp = std::abs(a - c),
                  toUpLeft = std::abs(a + b - 2 * c);
        const int predicted =
            (toLeft <= toUp && toLeft <= toUpLeft) ? a : (toUp <= toUpLeft ? b : c);
        paeth[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// Filters one row with the filter whose output has the smallest signed magnitude sum, as
// libpng's adaptive filtering chooses. out holds the filter type and then the row.
void filterRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
               std::uint8_t* out, std::array<std::vector<std::uint8_t>, 5>& trial) {
    applyFilters(row, previous, length, trial);
    std::size_t best = 0;
    std::uint64_t bestCost = UINT64_MAX;
    for (std::size_t f = 0; f < trial.size(); ++f) {
        const std::uint64_t cost = signedMagnitudeSum(trial[f].data(), length);
        if (cost < bestCost) {
            bestCost = cost;
            best = f;
        }
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::copy(trial[best].begin(), trial[best].end(), out + 1);
}

// The filtered image data: for every row its filter type and filtered bytes. Every byte is
// written by the filters, so the buffer is not cleared first.
struct FilteredData {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;

    std::uint8_t* data() { return bytes.get(); }
    std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
};

FilteredData filteredRows(const QImage& image) {
    const int width = image.width(), height = image.height();
    const std::size_t length = static_cast<std::size_t>(width) * 4;
    FilteredData data;
    data.size = static_cast<std::size_t>(height) * (length + 1);
    data.bytes.reset(new std::uint8_t[data.size]);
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
std::uint32_t adler32Parallel(std::span<const std::uint8_t> data) {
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
        const FilteredData filtered = filteredRows(image);
        // The zlib stream: its header (deflate, 32 KiB window, level hint "fastest"), the raw
        // deflate stream at the document entries' level, then the Adler-32 of the filtered
        // data.
        std::vector<std::byte> stream = {std::byte{0x78}, std::byte{0x01}};
        const std::span<const std::byte> input = std::as_bytes(filtered.view());
        stream.reserve(static_cast<std::size_t>(deflateParallelBound(input.size())) + 6);
        DeflateResult deflated;
        const bool ok = deflateParallel(
            ByteParts(&input, 1),
            [&](std::span<const std::byte> bytes) {
                stream.insert(stream.end(), bytes.begin(), bytes.end());
                return true;
            },
            deflated);
        if (!ok)
            return std::nullopt;
        const std::uint32_t adler = adler32Parallel(filtered.view());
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
