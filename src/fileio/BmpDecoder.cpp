#include "fileio/BmpDecoder.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "fileio/BmpLayout.h"
#include "fileio/PremultipliedComponent.h"
#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace {

// One channel of a pixel of 16 or 32 bits: its mask, and its 8-bit value for every value the
// mask can hold (channels wider than 16 bits keep their top 16 first).
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;  // of the mask's lowest bit, and the bits dropped past 16
    std::vector<std::uint8_t> eightBit;

    std::uint8_t of(std::uint32_t pixel) const { return eightBit[(pixel & mask) >> shift]; }
};

// The 8-bit value of a channel of bits bits: narrower ones repeat their bits (as a 5-bit 31
// becomes 255, the way ImageMagick widens 5- and 6-bit channels; for 1, 2 and 4 bits this is
// exactly value x 255 / most), wider ones are rounded.
std::uint8_t toEightBits(std::uint32_t value, int bits) {
    if (bits >= 8) {
        const std::uint64_t most = (std::uint64_t{1} << bits) - 1;
        return static_cast<std::uint8_t>((value * std::uint64_t{255} + most / 2) / most);
    }
    std::uint32_t widened = value << (8 - bits);
    for (int have = bits; have < 8; have *= 2)
        widened |= widened >> have;
    return static_cast<std::uint8_t>(widened);
}

Channel channelOf(std::uint32_t mask, std::uint8_t absent) {
    Channel channel;
    if (mask == 0) {
        channel.eightBit = {absent};
        return channel;
    }
    channel.mask = mask;
    channel.shift = std::countr_zero(mask);
    int bits = std::bit_width(mask >> channel.shift);
    if (bits > 16) {
        channel.shift += bits - 16;
        bits = 16;
    }
    channel.eightBit.resize(std::size_t{1} << bits);
    for (std::uint32_t v = 0; v < channel.eightBit.size(); ++v)
        channel.eightBit[v] = toEightBits(v, bits);
    return channel;
}

std::uint32_t rgbaBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::array<std::uint8_t, 4> bytes{r, g, b, a};
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes.data(), 4);
    return pixel;
}

// Converts one stored row into width pixels of the image; each layout has its own.
using RowConverter = std::function<void(const std::uint8_t* stored, std::uint8_t* out)>;

RowConverter indexedRows(int bitsPerPixel, std::int64_t width) {
    return [bitsPerPixel, width](const std::uint8_t* stored, std::uint8_t* out) {
        if (bitsPerPixel == 8) {
            std::memcpy(out, stored, static_cast<std::size_t>(width));
            return;
        }
        const int perByte = 8 / bitsPerPixel;
        const auto most = static_cast<std::uint8_t>((1 << bitsPerPixel) - 1);
        for (std::int64_t x = 0; x < width; ++x) {
            const int shift = 8 - bitsPerPixel * static_cast<int>(x % perByte + 1);
            out[x] = static_cast<std::uint8_t>(stored[x / perByte] >> shift) & most;
        }
    };
}

RowConverter bgrRows(std::int64_t width) {
    return [width](const std::uint8_t* stored, std::uint8_t* out) {
        for (std::int64_t x = 0; x < width; ++x, stored += 3, out += 4) {
            out[0] = stored[2];
            out[1] = stored[1];
            out[2] = stored[0];
            out[3] = 255;
        }
    };
}

// 16-bit pixels through a table of every value's premultiplied RGBA.
RowConverter sixteenBitRows(const std::array<Channel, 4>& channels, std::int64_t width) {
    auto table = std::make_shared<std::vector<std::uint32_t>>(65536);
    for (std::uint32_t p = 0; p < 65536; ++p) {
        const std::uint8_t alpha = channels[3].of(p);
        (*table)[p] = rgbaBytes(premultipliedComponent(channels[0].of(p), alpha),
                                premultipliedComponent(channels[1].of(p), alpha),
                                premultipliedComponent(channels[2].of(p), alpha), alpha);
    }
    return [table, width](const std::uint8_t* stored, std::uint8_t* out) {
        const std::uint32_t* pixelOf = table->data();
        auto* pixels = reinterpret_cast<std::uint32_t*>(out);
        for (std::int64_t x = 0; x < width; ++x)
            pixels[x] = pixelOf[stored[2 * x] | stored[2 * x + 1] << 8];
    };
}

// 32-bit pixels, each channel through its table, premultiplied.
RowConverter thirtyTwoBitRows(const std::array<Channel, 4>& channels, std::int64_t width) {
    return [channels, width](const std::uint8_t* stored, std::uint8_t* out) {
        // Held in locals: the bytes written could otherwise alias the tables for the compiler.
        std::array<const std::uint8_t*, 4> eightBit{};
        std::array<std::uint32_t, 4> masks{};
        std::array<int, 4> shifts{};
        for (std::size_t c = 0; c < 4; ++c) {
            eightBit[c] = channels[c].eightBit.data();
            masks[c] = channels[c].mask;
            shifts[c] = channels[c].shift;
        }
        for (std::int64_t x = 0; x < width; ++x, stored += 4, out += 4) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, stored, 4);  // little-endian, as the file stores it
            const std::uint32_t alpha = eightBit[3][(pixel & masks[3]) >> shifts[3]];
            out[0] = premultipliedComponent(eightBit[0][(pixel & masks[0]) >> shifts[0]], alpha);
            out[1] = premultipliedComponent(eightBit[1][(pixel & masks[1]) >> shifts[1]], alpha);
            out[2] = premultipliedComponent(eightBit[2][(pixel & masks[2]) >> shifts[2]], alpha);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
    };
}

// The colour table as Qt's indexed images hold it, opaque, with black for every index the
// depth can reach past the file's entries.
QList<QRgb> colourTable(QByteArrayView bytes, const BmpLayout& layout) {
    const std::int64_t reachable = std::int64_t{1} << layout.bitsPerPixel;
    QList<QRgb> table(static_cast<qsizetype>(reachable), qRgb(0, 0, 0));
    const std::int64_t stored = std::min(layout.paletteEntries, reachable);
    for (std::int64_t i = 0; i < stored; ++i) {
        const qsizetype at =
            layout.paletteAt + static_cast<qsizetype>(i) * layout.paletteEntryBytes;
        if (at + 3 > bytes.size())
            break;
        const auto byteAt = [&](qsizetype k) { return static_cast<std::uint8_t>(bytes[at + k]); };
        table[static_cast<qsizetype>(i)] = qRgb(byteAt(2), byteAt(1), byteAt(0));
    }
    return table;
}

}  // namespace

std::optional<IOResult<QImage>> decodeUncompressedBmp(QByteArrayView bytes,
                                                      const DecodeLimits& limits) {
    const std::optional<BmpLayout> layout = readBmpLayout(bytes);
    if (!layout)
        return IOResult<QImage>(LoadFailureReason::notAnImage);
    const bool bitFields =
        layout->compression == kBmpBitFields || layout->compression == kBmpAlphaBitFields;
    if (layout->compression != kBmpRgb && !bitFields)
        return std::nullopt;
    const int depth = layout->bitsPerPixel;
    const bool depthCoded = bitFields ? (depth == 16 || depth == 32)
                                      : (depth == 1 || depth == 2 || depth == 4 || depth == 8 ||
                                         depth == 16 || depth == 24 || depth == 32);
    if (!depthCoded || layout->width < 1 || layout->height < 1)
        return IOResult<QImage>(LoadFailureReason::notAnImage);
    const std::int64_t width = layout->width, height = layout->height;
    if (width > limits.maxSide || height > limits.maxSide ||
        static_cast<double>(width) * static_cast<double>(height) * 4 >
            static_cast<double>(limits.maxDecodedBytes)) {
        return IOResult<QImage>(LoadFailureReason::tooLarge);
    }
    // Every row lies in the file, the last without its padding.
    const std::int64_t rowStride = bmpPaddedRowBytes(width, depth);
    if (static_cast<double>(layout->rowsAt) + static_cast<double>(rowStride) * (height - 1) +
            static_cast<double>(bmpRowSampleBytes(width, depth)) >
        static_cast<double>(bytes.size())) {
        return IOResult<QImage>(LoadFailureReason::truncatedImage);
    }

    std::array<std::uint32_t, 4> masks = layout->masks;
    if (!bitFields)  // the default layouts: 5-5-5 and 8-8-8, the rest unused
        masks = depth == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                            : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    const std::array<Channel, 4> channels{channelOf(masks[0], 0), channelOf(masks[1], 0),
                                          channelOf(masks[2], 0), channelOf(masks[3], 255)};
    // Pixels are made premultiplied as the drawing holds them, which spares a conversion of the
    // whole image.
    QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
    RowConverter convert;
    if (depth <= 8) {
        format = QImage::Format_Indexed8;
        convert = indexedRows(depth, width);
    } else if (depth == 24) {
        convert = bgrRows(width);
    } else if (depth == 16) {
        convert = sixteenBitRows(channels, width);
    } else {
        convert = thirtyTwoBitRows(channels, width);
    }
    QImage image = zeroedImage(QSize(static_cast<int>(width), static_cast<int>(height)), format);
    if (image.isNull())
        return IOResult<QImage>(LoadFailureReason::tooLarge);
    if (depth <= 8)
        image.setColorTable(colourTable(bytes, *layout));

    const auto* rows = reinterpret_cast<const std::uint8_t*>(bytes.data()) + layout->rowsAt;
    std::uint8_t* const out = image.bits();
    const auto outStride = static_cast<std::int64_t>(image.bytesPerLine());
    const std::int64_t grain = std::max<std::int64_t>(1, 16384 / width);
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, height, static_cast<std::size_t>(grain)),
                      [&](const tbb::blocked_range<std::int64_t>& band) {
                          for (std::int64_t r = band.begin(); r < band.end(); ++r) {
                              const std::int64_t y = layout->topDown ? r : height - 1 - r;
                              convert(rows + r * rowStride, out + y * outStride);
                          }
                      });
    return IOResult<QImage>(std::move(image));
}

}  // namespace velvik::fileio
