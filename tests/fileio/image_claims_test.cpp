#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <optional>

#include "FormatFiles.h"
#include "fileio/ImageClaims.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageGate.h"

namespace velvik::fileio {
namespace {

using testing::bmpFile;
using testing::kTiffDataOffset;
using testing::tiffFile;

constexpr auto kNotAnImage = LoadFailureReason::notAnImage;
constexpr auto kCut = LoadFailureReason::truncatedImage;

// A JPEG's start, a frame header of the given marker (0xC0 Huffman, 0xC9 arithmetic) for
// width x height and components of the given sampling factors, a comment of commentBytes, a
// scan whose entropy-coded data is codedBytes long, and the end.
QByteArray jpeg(std::uint8_t frame, std::uint32_t width, std::uint32_t height,
                std::initializer_list<std::uint8_t> factors, int codedBytes, int commentBytes = 0) {
    QByteArray bytes("\xff\xd8", 2);
    bytes.append("\xff\xfe", 2);
    testing::putBig(bytes, static_cast<std::uint32_t>(commentBytes + 2), 2);
    bytes.append(QByteArray(commentBytes, 'c'));
    bytes.append('\xff');
    bytes.append(static_cast<char>(frame));
    testing::putBig(bytes, static_cast<std::uint32_t>(8 + 3 * factors.size()), 2);
    bytes.append('\x08');
    testing::putBig(bytes, height, 2);
    testing::putBig(bytes, width, 2);
    bytes.append(static_cast<char>(factors.size()));
    int id = 1;
    for (const std::uint8_t f : factors) {
        bytes.append(static_cast<char>(id++));
        bytes.append(static_cast<char>(f));
        bytes.append('\0');
    }
    bytes.append(QByteArray("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10));
    // Entropy-coded bytes, a stuffed 0xFF among them and a restart marker, which count.
    QByteArray coded(codedBytes, '\x5a');
    if (codedBytes >= 4) {
        coded[0] = '\xff';
        coded[1] = '\0';
        coded[2] = '\xff';
        coded[3] = '\xd0';
    }
    return bytes + coded + QByteArray("\xff\xd9", 2);
}

// A TIFF of width x height, bits and samples a pixel, compression, with one strip of
// stripBytes declared and present bytes there.
QByteArray tiff(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                std::uint32_t samples, std::uint32_t compression, std::uint32_t stripBytes,
                int present, std::uint32_t photometric = 1) {
    return tiffFile({{256, width, 4},
                     {257, height, 4},
                     {258, bits},
                     {259, compression},
                     {262, photometric},
                     {273, kTiffDataOffset, 4},
                     {277, samples},
                     {279, stripBytes, 4}},
                    QByteArray(present, '\x11'));
}

// The same with the given bytes as its strip, every one there.
QByteArray tiffOf(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                  std::uint32_t compression, const QByteArray& strip) {
    return tiffFile({{256, width, 4},
                     {257, height, 4},
                     {258, bits},
                     {259, compression},
                     {262, 1},
                     {273, kTiffDataOffset, 4},
                     {277, 1},
                     {279, static_cast<std::uint32_t>(strip.size()), 4}},
                    strip);
}

// An XBM of width x height whose array, of the given type, holds values written from prefix.
QByteArray xbm(int width, int height, int values, const char* type = "char",
               const char* prefix = "0x") {
    QByteArray text = "#define a_width " + QByteArray::number(width) + "\n#define a_height " +
                      QByteArray::number(height) + "\nstatic " + type + " a_bits[] = {";
    for (int i = 0; i < values; ++i)
        text += prefix + QByteArray("00,");
    return text + "};\n";
}

QByteArray wbmp(int width, int height, int rowBytes) {
    QByteArray bytes("\0\0", 2);
    bytes.append(static_cast<char>(width));
    bytes.append(static_cast<char>(height));
    return bytes + QByteArray(rowBytes, '\0');
}

// Each rule at its edge: the image its bytes can hold, and one pixel, row or byte more;
// comments and padding count for nothing.
TEST(ImageClaimsTest, EachFormatHoldsWhatItsPixelBytesCanHoldAndNoMore) {
    const QByteArray runs = testing::rle8Rows(300, 20, false);
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<LoadFailureReason> refusal;
    } cases[] = {
        {"BMP 32-bit, every row there", bmpFile(100, 10, 32, 0, QByteArray(4000, 'x')), {}},
        {"BMP 32-bit, a byte short", bmpFile(100, 10, 32, 0, QByteArray(3999, 'x')), kCut},
        {"BMP 24-bit, rows padded to 4 bytes but the last",
         bmpFile(30, 20, 24, 0, QByteArray(92 * 19 + 90, 'x')),
         {}},
        {"BMP 24-bit, padding missing", bmpFile(30, 20, 24, 0, QByteArray(90 * 20, 'x')), kCut},
        {"BMP stored top down, every row there",
         bmpFile(30, -20, 24, 0, QByteArray(92 * 20, 'x')),
         {}},
        {"BMP stored top down, a row short", bmpFile(30, -20, 24, 0, QByteArray(92 * 19, 'x')),
         kCut},
        {"BMP whose pixels lie past the end", bmpFile(1, 1, 24, 0, QByteArray(4, 'x'), 0xFFFFFF00u),
         kCut},
        {"BMP RLE8, its rows and the end of the bitmap",
         bmpFile(300, 20, 8, 1, testing::rle8Rows(300, 20, true)),
         {}},
        {"BMP RLE8, its rows without an end code", bmpFile(300, 20, 8, 1, runs), {}},
        {"BMP RLE8, a row short", bmpFile(300, 21, 8, 1, runs), kCut},
        {"BMP RLE8 ending at once, beyond the ratio",
         bmpFile(16384, 16384, 8, 1, QByteArray("\0\1", 2)), kNotAnImage},
        {"BMP with a PNG inside", bmpFile(10, 10, 0, 5, QByteArray(400, 'x')), kNotAnImage},
        {"TIFF uncompressed grey", tiff(100, 2, 8, 1, 1, 200, 200), {}},
        {"TIFF uncompressed grey, a byte short", tiff(100, 2, 8, 1, 1, 199, 199), kCut},
        {"TIFF uncompressed, its strip past the end", tiff(100, 2, 8, 1, 1, 200, 150), kCut},
        {"TIFF uncompressed RGB 16-bit", tiff(10, 10, 16, 3, 1, 600, 600), {}},
        {"TIFF YCbCr, perhaps subsampled", tiff(10, 10, 8, 3, 1, 200, 200, 6), {}},
        // 64 bytes of deflate inflate to at most 64 x 1032 + 65536 = 512 x 257 bytes.
        {"TIFF deflated, at deflate's bound", tiff(512, 257, 8, 1, 8, 64, 64), {}},
        {"TIFF deflated, beyond it", tiff(512, 258, 8, 1, 8, 64, 64), kNotAnImage},
        // Bytes after the strips are no pixel data.
        {"TIFF deflated, beyond it with padding after its strip",
         tiff(512, 258, 8, 1, 8, 64, 64) + QByteArray(4096, '\0'), kNotAnImage},
        // The bound holds for the samples' bytes too: 200 samples of 8 bits are 200 bytes a
        // pixel, and 200 bytes of LZW stand for at most 200 x 2731.
        {"TIFF LZW of many samples, within LZW's bound", tiff(256, 10, 8, 200, 5, 200, 200), {}},
        {"TIFF LZW of many samples, beyond it", tiff(256, 11, 8, 200, 5, 200, 200), kNotAnImage},
        {"JPEG, at a bit a block", jpeg(0xC0, 800, 80, {0x11}, 125), {}},
        {"JPEG, a block beyond", jpeg(0xC0, 808, 80, {0x11}, 125), kNotAnImage},
        // 4:2:0: four luminance blocks and two of colour for every 16 x 16 pixels.
        {"JPEG 4:2:0, at a bit a block", jpeg(0xC0, 1600, 16, {0x22, 0x11, 0x11}, 75), {}},
        {"JPEG 4:2:0, beyond", jpeg(0xC0, 1616, 16, {0x22, 0x11, 0x11}, 75), kNotAnImage},
        {"JPEG with stray bytes between its segments, as some cameras write",
         jpeg(0xC0, 800, 80, {0x11}, 125).insert(6, QByteArray(3, '\0')),
         {}},
        {"JPEG padded with a comment, beyond", jpeg(0xC0, 808, 80, {0x11}, 125, 60000),
         kNotAnImage},
        {"arithmetic JPEG, beyond Huffman's bound", jpeg(0xC9, 16384, 400, {0x11}, 100), {}},
        {"arithmetic JPEG, beyond its ratio", jpeg(0xC9, 16384, 401, {0x11}, 100), kNotAnImage},
        {"JPEG without a scan",
         QByteArray("\xff\xd8\xff\xc0\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00", 15), kCut},
        {"GIF, at LZW's ratio", testing::gifFile(2731, 1, 2731, 1, QByteArray(1, '\x44')), kCut},
        {"GIF, beyond it", testing::gifFile(2732, 1, 2732, 1, QByteArray(1, '\x44')), kNotAnImage},
        // The screen around a frame is drawn from nothing: free up to a 4096-pixel square,
        // beyond it paid for by codes that stand for pixels, which clear codes do not.
        {"GIF screen of 4096 square around a one-pixel frame",
         testing::gifFile(4096, 4096, 1, 1, QByteArray(1, '\x44')),
         {}},
        {"GIF screen beyond it around a one-pixel frame",
         testing::gifFile(4097, 4096, 1, 1, QByteArray(1, '\x44')), kNotAnImage},
        // Counted, the 80000 codes (30 KB) would pay for this screen (67 million pixels).
        {"GIF screen of 8192 square around a one-pixel frame after 80000 clear codes",
         testing::gifFile(8192, 8192, 1, 1,
                          QByteArray("\x24\x49\x92", 3).repeated(10000) + QByteArray(1, '\0')),
         kNotAnImage},
        {"GIF screen of 1000 square around a small frame",
         testing::gifFile(1000, 1000, 10, 1, QByteArray("\x44\x00\x00\x00\x00", 5)),
         {}},
        {"WebP lossless, at the ratio", testing::webpLosslessFile(16384, 1024, 251), {}},
        {"WebP lossless, beyond it", testing::webpLosslessFile(16384, 1025, 251), kNotAnImage},
        {"PBM binary, every row", "P4\n9 2\n" + QByteArray(4, '\0'), {}},
        {"PBM binary, a byte short", "P4\n9 2\n" + QByteArray(3, '\0'), kCut},
        {"PPM binary 16-bit, every sample", "P6 2 1 65535\n" + QByteArray(12, '\0'), {}},
        {"PPM binary 16-bit, a byte short", "P6 2 1 65535\n" + QByteArray(11, '\0'), kCut},
        {"PBM text, a character a pixel", QByteArray("P1 # a comment\n3 2\n010\n110\n"), {}},
        {"PBM text, a pixel short", QByteArray("P1\n3 2\n010\n11\n"), kCut},
        {"PGM text, every number", QByteArray("P2\n2 2\n255\n0 255\n12 7\n"), {}},
        {"PGM text, a number short", QByteArray("P2\n2 2\n255\n0 255\n12\n"), kCut},
        // Comments buy nothing, whatever digits they hold.
        {"PBM text, bits in a comment", QByteArray("P1\n3 2\n010 # 111\n"), kCut},
        {"PGM text, numbers in a comment", QByteArray("P2\n2 2\n255\n0 255 # 1 2\n12\n"), kCut},
        {"XBM, every byte of bits", xbm(9, 3, 6), {}},
        {"XBM, a byte short", xbm(9, 3, 5), kCut},
        {"XBM, every byte of bits written 0X", xbm(9, 3, 6, "char", "0X"), {}},
        {"XBM of X10, every 16-bit value", xbm(20, 3, 6, "short"), {}},
        {"XBM of X10, a value short", xbm(20, 3, 5, "short"), kCut},
        {"XBM, values in a comment", xbm(9, 3, 4).replace("};", "/* 0x00, 0x00 */ };"), kCut},
        {"XPM, every pixel's characters",
         QByteArray("/* XPM */\nstatic char* a[] = {\n\"2 1 1 1\",\n\"a c #ff0000\",\n\"aa\"};\n"),
         {}},
        {"XPM, beyond its characters",
         QByteArray("/* XPM */\n\"4000 4000 1 1\",\n\"a c #ff0000\",\n\"aa\"};\n"), kCut},
        {"WBMP, every row", wbmp(9, 3, 6), {}},
        {"ICO bitmap, every row", testing::icoWithBitmap(16, 16, 16 * 16 * 4), {}},
        // Below 32 bits a pixel the mask is the transparency: 4-byte rows of a bit a pixel.
        {"ICO 8-bit, its colours and its mask",
         testing::icoWithBitmap(16, 16, 16 * 16 + 4 * 16, 8),
         {}},
        {"ICO 8-bit, its mask missing", testing::icoWithBitmap(16, 16, 16 * 16, 8), kCut},
        {"ICO bitmap, rows missing", testing::icoWithBitmap(16, 16, 16 * 15 * 4), kCut},
        {"ICO whose image lies past the end", testing::icoWithBitmap(16, 16, 16 * 16 * 4).left(300),
         kCut},
        {"ICO holding a PNG", testing::icoWithPng(testing::flatGreyPng(32, 32)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ImportFormat> format = importFormatOf(c.bytes);
        ASSERT_TRUE(format.has_value());
        const IOResult<GatePass> pass = passImageGate(c.bytes, {});
        ASSERT_EQ(pass.ok(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(pass.failureReason(), *c.refusal);
        }
    }
}

// Each TIFF coding is held to what its codes can stand for, at its edge: one row (or unit)
// more is refused. Fax codes spend a bit a row however wide the row, so a blank page of A4 at
// 1200 dpi in under 2 KB opens; PackBits makes at most 128 bytes of 2; LZW 4096 bytes of a
// 12-bit code; deflate what DeflateBound says; Huffman-coded JPEG spends a bit on a block.
TEST(ImageClaimsTest, EachTiffCodingHoldsWhatItsCodesCanStandFor) {
    constexpr std::uint32_t kG3 = 3, kG4 = 4, kLzw = 5, kJpeg = 7, kDeflate = 32946,
                            kPackBits = 32773;
    // A strip of a JPEG stream of n bytes stands for at most 8 n blocks: a row of 8 pixels
    // high and 64 n wide.
    const QByteArray huffman = jpeg(0xC0, 8, 8, {0x11}, 125);
    const QByteArray arithmetic = jpeg(0xC9, 8, 8, {0x11}, 125);
    const auto blocksWide = static_cast<std::uint32_t>(huffman.size()) * 64;
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<LoadFailureReason> refusal;
    } cases[] = {
        {"G4, a bit a row", tiffOf(9920, 14032, 1, kG4, QByteArray(1754, '\x11')), {}},
        {"G4, a row beyond", tiffOf(9920, 14033, 1, kG4, QByteArray(1754, '\x11')), kNotAnImage},
        {"G3, a bit a row", tiffOf(16384, 16, 1, kG3, QByteArray(2, '\x11')), {}},
        {"G3, a row beyond", tiffOf(16384, 17, 1, kG3, QByteArray(2, '\x11')), kNotAnImage},
        // Fax codes code a bit a pixel; for deeper samples the general ratio holds.
        {"G4 of 8-bit samples", tiffOf(1024, 16, 8, kG4, QByteArray(2, '\x11')), {}},
        {"G4 of 8-bit samples, beyond the ratio", tiffOf(16384, 16, 8, kG4, QByteArray(2, '\x11')),
         kNotAnImage},
        {"PackBits, 64 bytes a byte", tiffOf(80, 80, 8, kPackBits, QByteArray(100, '\x11')), {}},
        {"PackBits, a row beyond", tiffOf(80, 81, 8, kPackBits, QByteArray(100, '\x11')),
         kNotAnImage},
        {"PackBits of 1-bit samples, 512 pixels a byte",
         tiffOf(512, 100, 1, kPackBits, QByteArray(100, '\x11')),
         {}},
        {"PackBits of 1-bit samples, a row beyond",
         tiffOf(512, 101, 1, kPackBits, QByteArray(100, '\x11')), kNotAnImage},
        {"LZW, 2731 bytes a byte", tiffOf(2731, 16, 8, kLzw, QByteArray(16, '\x11')), {}},
        {"LZW, a byte beyond", tiffOf(2732, 16, 8, kLzw, QByteArray(16, '\x11')), kNotAnImage},
        {"deflate, at its bound", tiffOf(512, 257, 8, kDeflate, QByteArray(64, '\x11')), {}},
        {"deflate, a row beyond", tiffOf(512, 258, 8, kDeflate, QByteArray(64, '\x11')),
         kNotAnImage},
        {"JPEG, a bit a block", tiffOf(blocksWide, 8, 8, kJpeg, huffman), {}},
        {"JPEG, a block beyond", tiffOf(blocksWide + 8, 8, 8, kJpeg, huffman), kNotAnImage},
        {"arithmetic JPEG, a block beyond Huffman's bound",
         tiffOf(blocksWide + 8, 8, 8, kJpeg, arithmetic),
         {}},
        // Codings without a bound of their own keep the general ratio.
        {"LZMA, at the ratio", tiffOf(16384, 400, 8, 34925, QByteArray(100, '\x11')), {}},
        {"LZMA, beyond it", tiffOf(16384, 401, 8, 34925, QByteArray(100, '\x11')), kNotAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<GatePass> pass = passImageGate(c.bytes, {});
        ASSERT_EQ(pass.ok(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(pass.failureReason(), *c.refusal);
        }
    }
}

// A BigTIFF of width x height grey pixels of bits, compression, with one strip at stripAt
// (kTiffDataOffset: the data after the directory) of stripBytes declared and present bytes
// there, its offset and count 8-byte values.
QByteArray bigTiff(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                   std::uint32_t compression, std::uint64_t stripAt, std::uint64_t stripBytes,
                   int present) {
    constexpr std::uint32_t kLong = 4, kLong8 = 16;
    return tiffFile({{256, width, kLong},
                     {257, height, kLong},
                     {258, bits},
                     {259, compression},
                     {262, 1},
                     {273, stripAt, kLong8},
                     {277, 1},
                     {279, stripBytes, kLong8}},
                    QByteArray(present, '\x11'), true);
}

// A BigTIFF's strips are held to their bytes and their coding as a classic TIFF's are, its
// 8-byte offsets and counts against the file's size, however large.
TEST(ImageClaimsTest, ABigTiffHoldsWhatItsStripsCanHold) {
    constexpr std::uint32_t kDeflate = 8;
    const std::uint64_t far = std::uint64_t{1} << 40;
    QByteArray directoryPastTheEnd = bigTiff(100, 2, 8, 1, kTiffDataOffset, 200, 200);
    directoryPastTheEnd.replace(8, 8, QByteArray("\0\0\0\0\0\1\0\0", 8));  // 2^40
    QByteArray offsetsOfFourBytes = bigTiff(100, 2, 8, 1, kTiffDataOffset, 200, 200);
    offsetsOfFourBytes[4] = '\4';
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<LoadFailureReason> refusal;
    } cases[] = {
        {"uncompressed, every byte there", bigTiff(100, 2, 8, 1, kTiffDataOffset, 200, 200), {}},
        {"uncompressed, a byte short", bigTiff(100, 2, 8, 1, kTiffDataOffset, 199, 199), kCut},
        {"its strip past the end", bigTiff(100, 2, 8, 1, kTiffDataOffset, 200, 150), kCut},
        {"deflated, at deflate's bound",
         bigTiff(512, 257, 8, kDeflate, kTiffDataOffset, 64, 64),
         {}},
        {"deflated, beyond it", bigTiff(512, 258, 8, kDeflate, kTiffDataOffset, 64, 64),
         kNotAnImage},
        {"a strip of 2^40 bytes", bigTiff(100, 2, 8, kDeflate, kTiffDataOffset, far, 64), kCut},
        {"a strip 2^40 bytes in", bigTiff(100, 2, 8, kDeflate, far, 64, 64), kCut},
        {"a strip whose end wraps past 2^64",
         bigTiff(100, 2, 8, 1, ~std::uint64_t{0} - 99, 200, 200), kCut},
        {"its directory 2^40 bytes in", directoryPastTheEnd, kCut},
        {"offsets of 4 bytes in a BigTIFF header", offsetsOfFourBytes, kNotAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(importFormatOf(c.bytes), ImportFormat::tiff);
        const IOResult<GatePass> pass = passImageGate(c.bytes, {});
        ASSERT_EQ(pass.ok(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(pass.failureReason(), *c.refusal);
        }
    }
}

// A tag that occurs twice counts once, the first time, as libtiff reads it: a tiny file
// whose first width and height are 8000 is judged 8000 x 8000, whatever the repeats say.
TEST(ImageClaimsTest, ATiffTagThatOccursTwiceCountsTheFirstTime) {
    const QByteArray twice = tiffFile({{256, 8000, 4},
                                       {257, 8000, 4},
                                       {258, 8},
                                       {259, 5},
                                       {262, 1},
                                       {273, kTiffDataOffset, 4},
                                       {277, 1},
                                       {279, 100, 4},
                                       {256, 10, 4},
                                       {257, 10, 4}},
                                      QByteArray(100, '\x11'));
    EXPECT_LT(twice.size(), 300);
    const ImageClaim claim = tiffClaim(twice);
    EXPECT_EQ(claim.width, 8000);
    EXPECT_EQ(claim.height, 8000);
    const IOResult<GatePass> pass = passImageGate(twice, {});
    ASSERT_FALSE(pass.ok());
    EXPECT_EQ(pass.failureReason(), kNotAnImage);
}

// The format comes from the content alone, and only the formats with a rule are read.
TEST(ImageClaimsTest, TheFormatIsToldFromTheContentAndOnlyListedFormatsAreRead) {
    const QByteArray png = testing::flatGreyPng(4, 4);
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<ImportFormat> format;
    } cases[] = {
        {"PNG", png, ImportFormat::png},
        {"JPEG", jpeg(0xC0, 8, 8, {0x11}, 8), ImportFormat::jpeg},
        {"GIF", testing::gifFile(1, 1, 1, 1, QByteArray("\x44\x01", 2)), ImportFormat::gif},
        {"BMP", bmpFile(1, 1, 24, 0, QByteArray(4, 'x')), ImportFormat::bmp},
        {"TIFF", tiff(1, 1, 8, 1, 1, 1, 1), ImportFormat::tiff},
        {"WebP", testing::webpLosslessFile(1, 1, 4), ImportFormat::webp},
        {"ICO", testing::icoWithPng(png), ImportFormat::ico},
        {"PPM", QByteArray("P6 1 1 255\nabc"), ImportFormat::pnm},
        {"XBM after white space", "\n  " + xbm(8, 1, 1), ImportFormat::xbm},
        {"XPM", QByteArray("/* XPM */\n"), ImportFormat::xpm},
        {"XBM after a comment", "/* drawn by hand */\n" + xbm(8, 1, 1), ImportFormat::xbm},
        {"WBMP, its rows ending the file", wbmp(9, 3, 6), ImportFormat::wbmp},
        {"bytes that start like a WBMP but do not end with its rows", wbmp(9, 3, 7), {}},
        {"MNG", testing::mngFile(4, 4, png), {}},
        {"JNG", QByteArray("\x8bJNG\r\n\x1a\n", 8) + QByteArray(40, '\0'), {}},
        {"SVG",
         QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"),
         {}},
        {"ICNS", QByteArray("icns\0\0\0\x10it32\0\0\0\x08", 16), {}},
        {"TGA", QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x20\0abcd", 22), {}},
        {"text", QByteArray("hello"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(importFormatOf(c.bytes), c.format);
        if (!c.format) {
            const IOResult<GatePass> pass = passImageGate(c.bytes, {});
            ASSERT_FALSE(pass.ok());
            EXPECT_EQ(pass.failureReason(), kNotAnImage);
        }
    }
}

// A HEIF file whose "meta" boxes nest a quarter of a million deep (3 MB) is refused, rather
// than taking the stack the walk over its media data would need.
TEST(ImageClaimsTest, HeifBoxesNestedWithoutEndAreRefused) {
    constexpr std::uint32_t kDepth = 250000;
    QByteArray heif;
    testing::putBig(heif, 24, 4);
    heif += "ftypheic";
    testing::putBig(heif, 0, 4);
    heif += "mif1heic";
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        testing::putBig(heif, 12 * (kDepth - i), 4);
        heif += "meta";
        testing::putBig(heif, 0, 4);
    }
    ASSERT_EQ(importFormatOf(heif), ImportFormat::heif);
    const IOResult<GatePass> pass = passImageGate(heif, {});
    ASSERT_FALSE(pass.ok());
    EXPECT_EQ(pass.failureReason(), kNotAnImage);
}

// With a minimum code size of 1 the table already holds four codes, and the codes widen to
// three bits once the first entry is added (as the reader reads them), not at the next power
// of two: followed that way, six pixels of codes are whole and open as they were coded.
TEST(ImageClaimsTest, GifCodesOfMinimumSizeOneWidenAsTheReaderReadsThem) {
    // Clear, 0 and 1 in two bits; "01", "10" and the end in three.
    QByteArray gif = testing::gifFile(6, 1, 6, 1, QByteArray("\x12\x3b", 2));
    gif[29] = '\1';  // the minimum code size
    ASSERT_TRUE(passImageGate(gif, {}).ok());
    const IOResult<DecodedImage> decoded = decodeImageData(gif);
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded->width, 6);
    ASSERT_EQ(decoded->height, 1);
    const int expected[] = {0, 1, 0, 1, 1, 0};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(decoded->drawing.pixel(x, 0), expected[x] ? 0xFFFFFFFFu : 0xFF000000u) << x;
}

// A size beyond the limits is told as such, before what the bytes hold.
TEST(ImageClaimsTest, ASizeBeyondTheLimitsIsToldFirst) {
    DecodeLimits limits;
    limits.maxSide = 1000;
    const IOResult<GatePass> wide = passImageGate(bmpFile(1001, 1, 24, 0, {}), limits);
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.failureReason(), LoadFailureReason::tooLarge);
    const IOResult<GatePass> empty = passImageGate(bmpFile(0, 1, 24, 0, {}), limits);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.failureReason(), kNotAnImage);
    const IOResult<GatePass> fits =
        passImageGate(bmpFile(1000, 1, 24, 0, QByteArray(3000, 'x')), limits);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits->format, ImportFormat::bmp);
    EXPECT_EQ(fits->width, 1000);
    EXPECT_EQ(fits->height, 1);
}

}  // namespace
}  // namespace velvik::fileio
