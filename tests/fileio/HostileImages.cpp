#include "HostileImages.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>

namespace velvik::fileio::testing {
namespace {

void putBig32(QByteArray& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

void putLittle(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void setBig(QByteArray& bytes, qsizetype at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (size - 1 - i))) & 0xFF);
}

QByteArray zlibCompressed(const QByteArray& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray packed(static_cast<qsizetype>(size), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()), 9);
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

QByteArray pngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType,
                     bool interlaced = false) {
    QByteArray header;
    putBig32(header, width);
    putBig32(header, height);
    header.append(static_cast<char>(depth));
    header.append(static_cast<char>(colourType));
    header.append('\0');
    header.append('\0');
    header.append(interlaced ? '\1' : '\0');
    return kPngSignature + pngChunk("IHDR", header);
}

// A PNG of side x side pixels whose image data is a single row of zeros.
QByteArray pngWithOneRow(std::uint32_t side, int depth, int colourType, int channels,
                         bool interlaced = false) {
    QByteArray png = pngHeader(side, side, depth, colourType, interlaced);
    if (colourType == 3)
        png += pngChunk("PLTE", QByteArray(6, '\x40'));
    const QByteArray row(1 + static_cast<qsizetype>(side) * channels * depth / 8, '\0');
    return png + pngChunk("IDAT", zlibCompressed(row)) + pngChunk("IEND", {});
}

// A whole 1 x 1 RGBA PNG, up to its IEND chunk.
QByteArray tinyPngBody() {
    return pngHeader(1, 1, 8, 6) + pngChunk("IDAT", zlibCompressed(QByteArray(5, '\x7f')));
}

QByteArray qtEncoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QByteArray jpegOfSide(std::uint32_t side, QImage::Format format) {
    QImage image(16, 16, format);
    image.fill(Qt::darkCyan);
    return withJpegSize(qtEncoded(image, "jpeg"), side, side);
}

// A little-endian TIFF of 8-bit samples, samples a pixel, in one strip of stripBytes declared
// bytes, of which only 16 are there.
QByteArray tiffOfSide(std::uint32_t side, std::uint32_t compression, std::uint32_t stripBytes,
                      std::uint32_t samples = 1) {
    QByteArray tiff("II*\0", 4);
    putLittle(tiff, 8, 4);
    const struct {
        std::uint32_t tag, type, value;
    } entries[] = {
        {256, 4, side}, {257, 4, side},    {258, 3, 8},    {259, 3, compression}, {262, 3, 1},
        {273, 4, 0},    {277, 3, samples}, {278, 4, side}, {279, 4, stripBytes},
    };
    const auto count = static_cast<std::uint32_t>(std::size(entries));
    const std::uint32_t dataAt = 8 + 2 + 12 * count + 4;
    putLittle(tiff, count, 2);
    for (const auto& entry : entries) {
        putLittle(tiff, entry.tag, 2);
        putLittle(tiff, entry.type, 2);
        putLittle(tiff, 1, 4);
        putLittle(tiff, entry.tag == 273 ? dataAt : entry.value, 4);
    }
    putLittle(tiff, 0, 4);
    return tiff + QByteArray(16, '\x55');
}

QByteArray bmpOfSide(std::uint32_t side, int bitsPerPixel, std::uint32_t compression,
                     const QByteArray& palette, const QByteArray& pixels) {
    const auto dataAt = static_cast<std::uint32_t>(54 + palette.size());
    QByteArray bmp("BM");
    putLittle(bmp, dataAt + static_cast<std::uint32_t>(pixels.size()), 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, dataAt, 4);
    putLittle(bmp, 40, 4);
    putLittle(bmp, side, 4);
    putLittle(bmp, side, 4);
    putLittle(bmp, 1, 2);
    putLittle(bmp, static_cast<std::uint32_t>(bitsPerPixel), 2);
    putLittle(bmp, compression, 4);
    putLittle(bmp, static_cast<std::uint32_t>(pixels.size()), 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, static_cast<std::uint32_t>(palette.size() / 4), 4);
    putLittle(bmp, 0, 4);
    return bmp + palette + pixels;
}

QByteArray gifOfSide(std::uint32_t side) {
    QByteArray gif("GIF89a");
    putLittle(gif, side, 2);
    putLittle(gif, side, 2);
    gif.append('\x80');  // a global palette of two colours
    gif.append('\0');
    gif.append('\0');
    gif.append(QByteArray("\0\0\0\xff\xff\xff", 6));
    gif.append(',');
    putLittle(gif, 0, 4);  // at the screen's origin
    putLittle(gif, side, 2);
    putLittle(gif, side, 2);
    gif.append('\0');
    // Minimum code size 2: a clear code (4) and the end code (5), 3 bits each.
    gif.append(QByteArray("\x02\x01\x2c\x00;", 5));
    return gif;
}

QByteArray riff(const char* type, QByteArray data) {
    QByteArray chunk(type, 4);
    putLittle(chunk, static_cast<std::uint32_t>(data.size()), 4);
    if (data.size() % 2 != 0)
        data.append('\0');
    chunk += data;
    QByteArray file("RIFF");
    putLittle(file, static_cast<std::uint32_t>(4 + chunk.size()), 4);
    return file + "WEBP" + chunk;
}

QByteArray webpLosslessOfSide(std::uint32_t side) {
    side = std::min<std::uint32_t>(side, 16384);
    QByteArray data(1, '\x2f');
    putLittle(data, (side - 1) | (side - 1) << 14, 4);
    return riff("VP8L", data + QByteArray(12, '\x33'));
}

QByteArray webpLossyOfSide(std::uint32_t side) {
    side = std::min<std::uint32_t>(side, 16383);
    QByteArray data;
    const std::uint32_t partition = 10;
    putLittle(data, 1u << 4 | partition << 5, 3);  // a key frame, shown
    data.append(QByteArray("\x9d\x01\x2a", 3));
    putLittle(data, side, 2);
    putLittle(data, side, 2);
    return riff("VP8 ", data + QByteArray(20, '\x11'));
}

}  // namespace

QByteArray pngChunk(const char* type, const QByteArray& data, std::uint32_t declaredLength) {
    QByteArray chunk;
    putBig32(chunk, declaredLength);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    putBig32(chunk,
             static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                              static_cast<uInt>(typed.size()))));
    return chunk;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    return pngChunk(type, data, static_cast<std::uint32_t>(data.size()));
}

QByteArray withJpegSize(QByteArray jpeg, std::uint32_t width, std::uint32_t height) {
    for (qsizetype at = 2; at + 9 <= jpeg.size();) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            setBig(jpeg, at + 5, height, 2);
            setBig(jpeg, at + 7, width, 2);
            break;
        }
        at += 2 + (static_cast<std::uint8_t>(jpeg[at + 2]) << 8 |
                   static_cast<std::uint8_t>(jpeg[at + 3]));
    }
    return jpeg;
}

QByteArray withHeifSize(QByteArray heif, std::uint32_t width, std::uint32_t height) {
    for (qsizetype at = heif.indexOf("ispe"); at >= 0 && at + 16 <= heif.size();
         at = heif.indexOf("ispe", at + 4)) {
        setBig(heif, at + 8, width, 4);
        setBig(heif, at + 12, height, 4);
    }
    return heif;
}

std::vector<HostileImage> hostileImages(std::uint32_t side) {
    const QByteArray body = tinyPngBody();
    const QByteArray end = pngChunk("IEND", {});
    QByteArray bmpPalette;
    putLittle(bmpPalette, 0, 4);
    putLittle(bmpPalette, 0xFFFFFF, 4);
    return {
        {"png-rgba16-one-row.png", pngWithOneRow(side, 16, 6, 4)},
        {"png-rgba8-one-row.png", pngWithOneRow(side, 8, 6, 4)},
        {"png-grey8-one-row.png", pngWithOneRow(side, 8, 0, 1)},
        {"png-palette-one-row.png", pngWithOneRow(side, 8, 3, 1)},
        {"png-interlaced-rgb16-one-row.png", pngWithOneRow(side, 16, 2, 3, true)},
        {"png-no-image-data.png", pngHeader(side, side, 8, 2) + end},
        {"png-text-claiming-2GiB.png",
         pngHeader(1, 1, 8, 6) + pngChunk("tEXt", "Comment\0x", 0x7FFFFFF0u)},
        // The file ends inside the chunk, before a whole length, type and CRC's worth.
        {"png-text-claiming-2GiB-cut-before-its-check.png",
         pngHeader(1, 1, 8, 6) + pngChunk("tEXt", "Comm", 0x7FFFFFF0u).left(11)},
        {"png-compressed-text-after-data-claiming-2GiB.png",
         body + pngChunk("zTXt", QByteArray("Comment\0\0x\x9c", 11), 0x7FFFFFF0u) + end},
        {"png-profile-claiming-2GiB.png",
         pngHeader(1, 1, 8, 6) + pngChunk("iCCP", QByteArray("p\0\0x\x9c", 5), 0x7FFFFFFEu)},
        {"png-palette-claiming-2GiB.png",
         pngHeader(1, 1, 8, 3) + pngChunk("PLTE", QByteArray(6, '\0'), 0x7FFFFFFDu)},
        {"jpeg-grey-header-only.jpg", jpegOfSide(side, QImage::Format_Grayscale8)},
        {"jpeg-colour-header-only.jpg", jpegOfSide(side, QImage::Format_RGB32)},
        {"tiff-uncompressed-strip-missing.tif", tiffOfSide(side, 1, side * side)},
        {"tiff-lzw-16-bytes.tif", tiffOfSide(side, 5, 16)},
        {"tiff-lzw-226-samples-16-bytes.tif", tiffOfSide(side, 5, 16, 226)},
        {"gif-one-empty-frame.gif", gifOfSide(side)},
        {"bmp-32-bit-no-pixels.bmp", bmpOfSide(side, 32, 0, {}, {})},
        {"bmp-rle8-end-of-bitmap.bmp",
         bmpOfSide(side, 8, 1, bmpPalette, QByteArray("\x00\x01", 2))},
        {"webp-lossless-header-only.webp", webpLosslessOfSide(side)},
        {"webp-lossy-header-only.webp", webpLossyOfSide(side)},
    };
}

}  // namespace velvik::fileio::testing
