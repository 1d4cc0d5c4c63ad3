#include "HostileImages.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <random>

namespace velvik::fileio::testing {
namespace {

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
    return pngHeader(1, 1, 8, 6) +
           pngChunk("IDAT", zlibCompressed(QByteArray("\0\x7f\x7f\x7f\x7f", 5)));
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

// A JPEG of noise, its entropy-coded data some kilobytes, with side x side in its frame header.
QByteArray noisyJpegOfSide(std::uint32_t side, int noiseSide) {
    QImage image(noiseSide, noiseSide, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noiseSide; ++y) {
        for (int x = 0; x < noiseSide; ++x)
            image.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
    }
    return withJpegSize(qtEncoded(image, "jpeg"), side, side);
}

// A TIFF of 8-bit samples, samples a pixel (as a LONG where asked, with an entry of no known
// type beside it where asked), in one strip of stripBytes declared bytes, of which present are
// there.
QByteArray tiffOfSide(std::uint32_t side, std::uint32_t compression, std::uint32_t stripBytes,
                      int present, std::uint32_t samples = 1, std::uint32_t samplesType = 3,
                      bool unknownEntry = false) {
    std::vector<TiffEntry> entries = {{256, side, 4},
                                      {257, side, 4},
                                      {258, 8},
                                      {259, compression},
                                      {262, 1},
                                      {273, kTiffDataOffset, 4},
                                      {277, samples, samplesType},
                                      {278, side, 4},
                                      {279, stripBytes, 4}};
    if (unknownEntry)
        entries.insert(entries.begin() + 7, {277, 1, 0x5354});
    return tiffFile(entries, QByteArray(present, '\x55'));
}

// A BigTIFF of side x side grey pixels, LZW, whose one strip claims 2^40 bytes (an 8-byte
// count) of which 16 are there.
QByteArray bigTiffOfATebibyteStrip(std::uint32_t side) {
    constexpr std::uint32_t kLong = 4, kLong8 = 16;
    return tiffFile({{256, side, kLong},
                     {257, side, kLong},
                     {258, 8},
                     {259, 5},
                     {262, 1},
                     {273, kTiffDataOffset, kLong8},
                     {277, 1},
                     {278, side, kLong},
                     {279, std::uint64_t{1} << 40, kLong8}},
                    QByteArray(16, '\x55'), true);
}

// An uncompressed grey TIFF of side x side pixels in strips of one row, every strip's offset
// pointing at the same row's bytes.
QByteArray tiffOfStripsSharingOneRow(std::uint32_t side) {
    constexpr std::uint32_t kEntries = 9;
    const std::uint32_t dataAt = 8 + 2 + 12 * kEntries + 4;
    const std::uint32_t rowAt = dataAt + 8 * side;
    QByteArray arrays;
    for (std::uint32_t i = 0; i < side; ++i)
        putLittle(arrays, rowAt, 4);
    for (std::uint32_t i = 0; i < side; ++i)
        putLittle(arrays, side, 4);
    return tiffFile({{256, side, 4},
                     {257, side, 4},
                     {258, 8},
                     {259, 1},
                     {262, 1},
                     {273, dataAt, 4, side},
                     {277, 1},
                     {278, 1, 4},
                     {279, dataAt + 4 * side, 4, side}},
                    arrays + QByteArray(static_cast<qsizetype>(side), '\x40'));
}

QByteArray webpLossyOfSide(std::uint32_t side) {
    side = std::min<std::uint32_t>(side, 16383);
    QByteArray data;
    const std::uint32_t partition = 10;
    putLittle(data, 1u << 4 | partition << 5, 3);  // a key frame, shown
    data.append(QByteArray("\x9d\x01\x2a", 3));
    putLittle(data, side, 2);
    putLittle(data, side, 2);
    return webpFile("VP8 ", data + QByteArray(20, '\x11'));
}

// An XBM of side x side pixels with only bytes of its bits.
QByteArray xbmOfSide(std::uint32_t side, int bytes) {
    QByteArray xbm = QByteArray("#define hostile_width ") + QByteArray::number(side) +
                     "\n#define hostile_height " + QByteArray::number(side) +
                     "\nstatic char hostile_bits[] = {\n";
    for (int i = 0; i < bytes; ++i)
        xbm += "0xa5, ";
    return xbm;
}

// An ICNS file whose one element claims a 128-pixel square in a few run-length bytes.
QByteArray icnsFile() {
    QByteArray element("it32");
    putBig(element, 8 + 4 + 100, 4);
    element += QByteArray(4, '\0') + QByteArray(100, '\x80');
    QByteArray icns("icns");
    putBig(icns, static_cast<std::uint32_t>(8 + element.size()), 4);
    return icns + element;
}

}  // namespace

std::vector<HostileImage> hostileImages(std::uint32_t side) {
    const QByteArray body = tinyPngBody();
    const QByteArray end = pngChunk("IEND", {});
    const auto notAnImage = LoadFailureReason::notAnImage;
    const auto cut = LoadFailureReason::truncatedImage;
    // The rows of a 24-bit image stored top down, the first 3000 bytes of them.
    const QByteArray someRows(3000, '\x40');
    const QByteArray runs = rle8Rows(side, 64, false).left(5000);
    return {
        {"png-rgba16-one-row.png", pngWithOneRow(side, 16, 6, 4), notAnImage},
        {"png-rgba8-one-row.png", pngWithOneRow(side, 8, 6, 4), notAnImage},
        {"png-grey8-one-row.png", pngWithOneRow(side, 8, 0, 1), notAnImage},
        {"png-palette-one-row.png", pngWithOneRow(side, 8, 3, 1), notAnImage},
        {"png-interlaced-rgb16-one-row.png", pngWithOneRow(side, 16, 2, 3, true), notAnImage},
        {"png-no-image-data.png", pngHeader(side, side, 8, 2) + end, notAnImage},
        {"png-text-claiming-2GiB.png",
         pngHeader(1, 1, 8, 6) + pngChunk("tEXt", "Comment\0x", 0x7FFFFFF0u), cut},
        // The file ends inside the chunk, before a whole length, type and CRC's worth.
        {"png-text-claiming-2GiB-cut-before-its-check.png",
         pngHeader(1, 1, 8, 6) + pngChunk("tEXt", "Comm", 0x7FFFFFF0u).left(11), cut},
        // Past whole image data, the chunk is dropped as the general reader skips it.
        {"png-compressed-text-after-data-claiming-2GiB.png",
         body + pngChunk("zTXt", QByteArray("Comment\0\0x\x9c", 11), 0x7FFFFFF0u) + end,
         std::nullopt},
        {"png-profile-claiming-2GiB.png",
         pngHeader(1, 1, 8, 6) + pngChunk("iCCP", QByteArray("p\0\0x\x9c", 5), 0x7FFFFFFEu), cut},
        {"png-palette-claiming-2GiB.png",
         pngHeader(1, 1, 8, 3) + pngChunk("PLTE", QByteArray(6, '\0'), 0x7FFFFFFDu), cut},
        // The PNG family's animation format is not read: no rule bounds a frame by its images.
        {"mng-image-with-one-row.mng", mngFile(side, side, pngWithOneRow(side, 8, 6, 4)),
         notAnImage},
        {"mng-frame-of-one-pixel-image.mng", mngFile(side, side, body + end), notAnImage},
        {"jpeg-grey-header-only.jpg", jpegOfSide(side, QImage::Format_Grayscale8), notAnImage},
        {"jpeg-colour-header-only.jpg", jpegOfSide(side, QImage::Format_RGB32), notAnImage},
        // A comment buys nothing: only entropy-coded bytes count.
        {"jpeg-padded-with-a-comment.jpg",
         withJpegComment(jpegCutInScan(jpegOfSide(side, QImage::Format_Grayscale8), 0.5), 39000),
         notAnImage},
        {"jpeg-noise-of-a-few-blocks.jpg", noisyJpegOfSide(side, 48), notAnImage},
        {"tiff-uncompressed-strip-missing.tif", tiffOfSide(side, 1, side * side, 16), cut},
        {"tiff-lzw-16-bytes.tif", tiffOfSide(side, 5, 16, 16), notAnImage},
        // Strips that share their bytes code them once.
        {"tiff-strips-sharing-one-row.tif", tiffOfStripsSharingOneRow(side), cut},
        {"tiff-lzw-226-samples-16-bytes.tif", tiffOfSide(side, 5, 16, 16, 226), notAnImage},
        // At 2048 pixels a side, 64 bytes of strip pass the ratio in pixels, not in samples.
        {"tiff-lzw-2048-226-samples-64-bytes.tif", tiffOfSide(2048, 5, 64, 64, 226), notAnImage},
        {"tiff-lzw-2048-226-samples-as-a-long.tif", tiffOfSide(2048, 5, 64, 64, 226, 4),
         notAnImage},
        {"tiff-lzw-2048-226-samples-beside-an-unknown-entry.tif",
         tiffOfSide(2048, 5, 64, 64, 226, 3, true), notAnImage},
        {"bigtiff-strip-claiming-1TiB.tif", bigTiffOfATebibyteStrip(side), cut},
        {"gif-one-empty-frame.gif", gifFile(side, side, side, side, QByteArray("\x2c\x00", 2)),
         notAnImage},
        // Clear codes stand for no pixels: they pay for no screen. Counted, these 80000 (30 KB)
        // would pay for a screen of 8192 square, whatever the side asked for.
        {"gif-one-pixel-on-a-screen-after-clear-codes.gif",
         gifFile(8192, 8192, 1, 1,
                 QByteArray("\x24\x49\x92", 3).repeated(10000) + QByteArray(1, '\0')),
         notAnImage},
        {"bmp-32-bit-no-pixels.bmp", bmpFile(side, side, 32, 0, {}), cut},
        {"bmp-24-bit-top-down-few-rows.bmp",
         bmpFile(static_cast<std::int32_t>(side), -static_cast<std::int32_t>(side), 24, 0,
                 someRows),
         cut},
        {"bmp-rle8-end-of-bitmap.bmp", bmpFile(side, side, 8, 1, QByteArray("\x00\x01", 2)),
         notAnImage},
        {"bmp-rle8-runs-cut.bmp", bmpFile(side, side, 8, 1, runs), cut},
        // Bytes after the end of the bitmap are no codes.
        {"bmp-rle8-end-of-bitmap-then-padding.bmp",
         bmpFile(side, side, 8, 1, QByteArray("\x00\x01", 2) + QByteArray(4096, '\0')), notAnImage},
        {"bmp-rle4-runs-cut.bmp", bmpFile(side, side, 4, 2, runs), cut},
        {"bmp-pixels-far-past-the-end.bmp",
         bmpFile(1, 1, 24, 0, QByteArray(4, '\x40'), 0xFFFFFF00u), cut},
        {"xbm-few-bytes-of-bits.xbm", xbmOfSide(side, 1000), cut},
        {"webp-lossless-header-only.webp",
         webpLosslessFile(std::min<std::uint32_t>(side, 16384),
                          std::min<std::uint32_t>(side, 16384), 12),
         notAnImage},
        {"webp-lossy-header-only.webp", webpLossyOfSide(side), notAnImage},
        {"icns-run-length-cut.icns", icnsFile(), notAnImage},
    };
}

}  // namespace velvik::fileio::testing
