#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "fileio/ImageClaims.h"

namespace velvik::fileio {
namespace {

void putLittle(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A BMP's file and info headers (the size fields the check reads), padded to total bytes.
QByteArray bmp(int bitsPerPixel, std::uint32_t compression, qsizetype total) {
    QByteArray bytes("BM");
    putLittle(bytes, static_cast<std::uint32_t>(total), 4);
    putLittle(bytes, 0, 4);
    putLittle(bytes, 54, 4);
    putLittle(bytes, 40, 4);
    putLittle(bytes, 0, 4);  // width and height: the reader's, passed on their own
    putLittle(bytes, 0, 4);
    putLittle(bytes, 1, 2);
    putLittle(bytes, static_cast<std::uint32_t>(bitsPerPixel), 2);
    putLittle(bytes, compression, 4);
    return bytes.leftJustified(total, '\0');
}

// A directory entry of one value held in the entry itself: SHORT unless another type is given.
struct TiffTag {
    std::uint32_t tag, value;
    std::uint32_t type = 3;
};

// A TIFF whose first directory holds the given tags, padded to total bytes.
QByteArray tiff(std::initializer_list<TiffTag> tags, qsizetype total) {
    QByteArray bytes("II*\0", 4);
    putLittle(bytes, 8, 4);
    putLittle(bytes, static_cast<std::uint32_t>(tags.size()), 2);
    for (const TiffTag& tag : tags) {
        putLittle(bytes, tag.tag, 2);
        putLittle(bytes, tag.type, 2);
        putLittle(bytes, 1, 4);
        putLittle(bytes, tag.value, 4);
    }
    putLittle(bytes, 0, 4);
    return bytes.leftJustified(total, '\0');
}

// A JPEG's start and a frame header of the given marker (0xC0 Huffman, 0xC9 arithmetic).
QByteArray jpeg(std::uint8_t frame, qsizetype total) {
    QByteArray bytes("\xff\xd8\xff", 3);
    bytes.append(static_cast<char>(frame));
    bytes.append(QByteArray("\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00", 11));
    return bytes.leftJustified(total, '\0');
}

// Each rule at its edge: the largest image the bytes can hold, and one pixel (or row) more.
TEST(ImageClaimsTest, EachFormatHoldsWhatItsBytesCanHoldAndNoMore) {
    const struct {
        const char* what;
        const char* format;
        std::int64_t width, height;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"BMP 32-bit, every row there", "bmp", 100, 10, bmp(32, 0, 54 + 4000), true},
        {"BMP 32-bit, a byte short", "bmp", 100, 10, bmp(32, 0, 54 + 4000 - 55), false},
        {"BMP 24-bit, rows padded to 4 bytes", "bmp", 30, 20, bmp(24, 0, 92 * 20), true},
        {"BMP 24-bit, padding missing", "bmp", 30, 20, bmp(24, 0, 90 * 20), false},
        {"BMP RLE8, at its ratio", "bmp", 65536, 60, bmp(8, 1, 60), true},
        {"BMP RLE8, beyond it", "bmp", 65536, 61, bmp(8, 1, 60), false},
        {"TIFF uncompressed grey", "tiff", 100, 1, tiff({{258, 8}, {259, 1}}, 100), true},
        {"TIFF uncompressed grey, short", "tiff", 101, 1, tiff({{258, 8}, {259, 1}}, 100), false},
        {"TIFF uncompressed RGB 16-bit", "tiff", 10, 10, tiff({{258, 16}, {259, 1}, {277, 3}}, 600),
         true},
        {"TIFF YCbCr, perhaps subsampled", "tiff", 10, 10,
         tiff({{258, 8}, {259, 1}, {262, 6}, {277, 3}}, 200), true},
        {"TIFF deflated, at the ratio", "tiff", 65536, 100, tiff({{259, 8}}, 100), true},
        {"TIFF deflated, beyond it", "tiff", 65536, 101, tiff({{259, 8}}, 100), false},
        // The ratio holds for the samples' bytes too: 200 samples of 8 bits are 200 bytes a
        // pixel.
        {"TIFF LZW of many samples, at the ratio", "tiff", 256, 256,
         tiff({{258, 8}, {259, 5}, {277, 200}}, 200), true},
        {"TIFF LZW of many samples, beyond it", "tiff", 256, 257,
         tiff({{258, 8}, {259, 5}, {277, 200}}, 200), false},
        // A reader takes the count in any integer type, and skips an entry it cannot read.
        {"TIFF LZW of many samples as a LONG, beyond it", "tiff", 256, 257,
         tiff({{258, 8}, {259, 5}, {277, 200, 4}}, 200), false},
        {"TIFF LZW of many samples as a signed SHORT, beyond it", "tiff", 256, 257,
         tiff({{258, 8}, {259, 5}, {277, 200, 8}}, 200), false},
        {"TIFF LZW of many samples beside an entry of no known type, beyond it", "tiff", 256, 257,
         tiff({{258, 8}, {259, 5}, {277, 200}, {277, 1, 0x5354}}, 200), false},
        {"TIFF LZW with a negative sample count, which no reader takes", "tiff", 65536, 100,
         tiff({{258, 1}, {259, 5}, {277, 0xFFFFFF38, 9}}, 100), true},
        {"JPEG, at its least bits a block", "jpeg", 8192, 200, jpeg(0xC0, 200), true},
        {"JPEG, beyond it", "jpeg", 8192, 201, jpeg(0xC0, 200), false},
        {"arithmetic JPEG, beyond Huffman's ratio", "jpeg", 65536, 200, jpeg(0xC9, 200), true},
        {"GIF, at LZW's ratio", "gif", 2731, 100, QByteArray(100, 'G'), true},
        {"GIF, beyond it", "gif", 2732, 100, QByteArray(100, 'G'), false},
        {"WebP, at the ratio", "webp", 65536, 50, QByteArray(50, 'W'), true},
        {"WebP, beyond it", "webp", 65537, 50, QByteArray(50, 'W'), false},
        {"SVG, whatever it declares", "svg", 16384, 16384, QByteArray(90, '<'), true},
        {"a side beyond any limit", "webp", std::int64_t{1} << 40, 1, QByteArray(90, 'W'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imageClaimsFitBytes(c.format, c.width, c.height, c.bytes), c.fits);
    }
}

}  // namespace
}  // namespace velvik::fileio
