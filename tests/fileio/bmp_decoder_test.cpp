/*
 * Builds small BMP files in memory and checks the pixels, or the refusal, that come of reading
 * them. Most files start as a shape, which bmp() turns into headers, masks, colours and rows; the
 * tables of cases pair such shapes with what is expected. The layout cases go through the BMP
 * decoder alone and through the whole import, the truncation cases through the image gate and the
 * import, and both ways must agree. Pixels are compared as premultiplied RGBA, whatever format the
 * decoder chose. The tests share no state.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "FormatFiles.h"
#include "fileio/BmpDecoder.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageGate.h"

// BMP rows stored as they are: every layout of 16 and 32 bits (bit fields of any widths, in or
// after the header), 24 bits and the indexed depths, both row orders, with exact pixels; and
// rows counted from where they are read.
namespace velvik::fileio {
namespace {

using testing::putLittle;

// What bmp() writes, field by field. The cases fill it by position, so the order of the members is
// part of its use: a member added anywhere but at the end shifts the values of every case.
struct BmpFileShape {
    std::int32_t width = 2;
    std::int32_t height = 1;  // negative: rows stored top down
    int bitsPerPixel = 16;
    // 0 is plain rows, 1 is 8-bit run lengths, and 3 and 6 are bit fields without and with alpha.
    std::uint32_t compression = 0;
    // The size the header declares and is given: 40 for the plain one, 56 for one with room for
    // four masks, 108 for V4 and 124 for V5. bmp() writes 40 bytes in any case, so smaller headers
    // cannot be made with it.
    std::uint32_t infoSize = 40;
    // Masks: in the header when it has room (52 and more), else after it.
    std::vector<std::uint32_t> masks;
    // Written as little-endian words, so each colour lies in the file as blue, green, red and a
    // zero byte. Its length also goes into the header as the number of colours used.
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    // The stored rows, padding included.
    QByteArray rows;
    // Changes only what the header claims; the rows stay where they are. With none, the header
    // gives their true place.
    std::optional<std::uint32_t> offset;  // where the header says the rows start
};

// Lays out the file as a 14-byte file header, the info header, the masks that did not fit in it,
// the colours and the rows. Sizes and offsets are worked out from the parts, so a shape is
// consistent unless it sets offset or gives too few rows.
QByteArray bmp(const BmpFileShape& shape) {
    QByteArray info;
    putLittle(info, shape.infoSize, 4);
    putLittle(info, static_cast<std::uint32_t>(shape.width), 4);
    putLittle(info, static_cast<std::uint32_t>(shape.height), 4);
    // The number of planes, which is 1 in every BMP.
    putLittle(info, 1, 2);
    putLittle(info, static_cast<std::uint32_t>(shape.bitsPerPixel), 2);
    putLittle(info, shape.compression, 4);
    putLittle(info, static_cast<std::uint32_t>(shape.rows.size()), 4);
    putLittle(info, 2835, 4);
    putLittle(info, 2835, 4);
    putLittle(info, static_cast<std::uint32_t>(shape.palette.size()), 4);
    putLittle(info, 0, 4);
    QByteArray afterInfo;
    for (std::size_t i = 0; i < shape.masks.size(); ++i) {
        // The header is 40 bytes long at this point, so a size of 40 sends every mask behind it,
        // while 56 takes four masks, up to its last byte.
        if (static_cast<std::uint32_t>(info.size()) + 4 <= shape.infoSize)
            putLittle(info, shape.masks[i], 4);
        else
            putLittle(afterInfo, shape.masks[i], 4);
    }
    // Fills the fields of the longer headers with zeros: a V5 header with four masks has 56 bytes
    // by now and gets 68 more.
    info.append(QByteArray(static_cast<qsizetype>(shape.infoSize) - info.size(), '\0'));
    for (const std::uint32_t colour : shape.palette)
        putLittle(afterInfo, colour, 4);
    // With a 40-byte header, three masks and no colours, the rows start at 14 + 40 + 12 = 66.
    const auto rowsAt = static_cast<std::uint32_t>(14 + info.size() + afterInfo.size());
    QByteArray file("BM");
    putLittle(file, rowsAt + static_cast<std::uint32_t>(shape.rows.size()), 4);
    putLittle(file, 0, 4);
    putLittle(file, shape.offset.value_or(rowsAt), 4);
    return file + info + afterInfo + shape.rows;
}

// Pixels of 16 bits as stored. No padding is added, so a row of an odd number of pixels needs two
// more bytes from the caller.
QByteArray little16(std::initializer_list<std::uint16_t> values) {
    QByteArray out;
    for (const std::uint16_t v : values)
        putLittle(out, v, 2);
    return out;
}

QByteArray little32(std::initializer_list<std::uint32_t> values) {
    QByteArray out;
    for (const std::uint32_t v : values)
        putLittle(out, v, 4);
    return out;
}

using Rgba = std::array<int, 4>;

// The image's pixels, premultiplied as the drawing holds them, first row the top.
std::vector<Rgba> premultipliedPixelsOf(const QImage& image) {
    // Premultiplying makes every pixel of alpha 0 equal, so a colour under full transparency
    // cannot fail a comparison.
    std::vector<Rgba> pixels;
    // This format has the bytes in the order red, green, blue, alpha on any platform, so they can
    // be read by index.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            pixels.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
    }
    return pixels;
}

// After a 40-byte header the first brings three masks and the second four, the last for alpha.
constexpr std::uint32_t kBitFields = 3, kAlphaBitFields = 6;

// Each layout decodes to the values its channels stand for over their full range: a 5-bit 31
// and a 6-bit 63 are 255 (before, white in RGB565 opened as 248, 252, 248), narrower channels
// repeat their bits, wider ones are rounded.
TEST(BmpDecoderTest, EveryStoredLayoutDecodesToItsFullRange) {
    // Both sizes have room for the four masks at bytes 40 to 55, so bmp() puts none after these
    // headers.
    const std::uint32_t v4 = 108, v5 = 124;
    // Narrow channels widen by repeating their bits. In RGB565, 0x8410 holds 16, 32 and 16: 10000
    // becomes 10000100, 132, and 100000 becomes 10000010, 130. In the 10-10-10-2 case, green 512
    // of 1023 rounds to 128 and alpha 1 of 3 is 85.
    const struct {
        const char* what;
        // Rows are padded to a multiple of 4 bytes. Indexed pixels start at the high bits: 0x1B at
        // 2 bits is 0, 1, 2, 3, of which a width of 3 uses the first three, and 0x80 0x80 at 1 bit
        // sets pixels 0 and 8.
        BmpFileShape shape;
        // Red, green, blue and alpha before premultiplying, the top row first whichever way the
        // rows are stored.
        std::vector<Rgba> expected;
    } cases[] = {
        {"RGB565 in bit fields after the header",
         {4,
          1,
          16,
          kBitFields,
          40,
          {0xF800, 0x07E0, 0x001F},
          {},
          little16({0xFFFF, 0xF800, 0x07E0, 0x8410})},
         {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {132, 130, 132, 255}}},
        {"RGB565 in a V5 header",
         {2, 1, 16, kBitFields, v5, {0xF800, 0x07E0, 0x001F, 0}, {}, little16({0xFFFF, 0x001F})},
         {{255, 255, 255, 255}, {0, 0, 255, 255}}},
        {"5-5-5 by default, without bit fields",
         {3, 1, 16, 0, 40, {}, {}, little16({0x7FFF, 0x4210, 0x0000}) + QByteArray(2, '\0')},
         {{255, 255, 255, 255}, {132, 132, 132, 255}, {0, 0, 0, 255}}},
        {"X1R5G5B5 in bit fields",
         {2, 1, 16, kBitFields, 40, {0x7C00, 0x03E0, 0x001F}, {}, little16({0xFFFF, 0x0421})},
         {{255, 255, 255, 255}, {8, 8, 8, 255}}},
        {"A1R5G5B5 in a V5 header",
         {2,
          1,
          16,
          kBitFields,
          v5,
          {0x7C00, 0x03E0, 0x001F, 0x8000},
          {},
          little16({0xFFFF, 0x7C00})},
         {{255, 255, 255, 255}, {255, 0, 0, 0}}},
        {"A4R4G4B4 in a V4 header",
         {2,
          1,
          16,
          kBitFields,
          v4,
          {0x0F00, 0x00F0, 0x000F, 0xF000},
          {},
          little16({0xF8C4, 0x1FFF})},
         {{136, 204, 68, 255}, {255, 255, 255, 17}}},
        {"X4R4G4B4 in a V4 header",
         {2, 1, 16, kBitFields, v4, {0x0F00, 0x00F0, 0x000F, 0}, {}, little16({0xFF00, 0x0001})},
         {{255, 0, 0, 255}, {0, 0, 17, 255}}},
        {"A1R5G5B5 with alpha bit fields after the header",
         {2,
          1,
          16,
          kAlphaBitFields,
          40,
          {0x7C00, 0x03E0, 0x001F, 0x8000},
          {},
          little16({0x83E0, 0x03E0})},
         {{0, 255, 0, 255}, {0, 255, 0, 0}}},
        {"10-10-10-2 in a V5 header",
         {2,
          1,
          32,
          kBitFields,
          v5,
          {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
          {},
          little32({0xFFF00000u | (512u << 10), 0x40000000u | 1u})},
         {{255, 128, 0, 255}, {0, 0, 0, 85}}},
        {"8-8-8-8 with alpha in a V5 header, as ImageMagick writes",
         {1,
          1,
          32,
          kBitFields,
          v5,
          {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          {},
          little32({0x80102030})},
         {{0x10, 0x20, 0x30, 0x80}}},
        {"8-8-8-8 in alpha bit fields after the header",
         {1,
          1,
          32,
          kAlphaBitFields,
          40,
          {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          {},
          little32({0x40102030})},
         {{0x10, 0x20, 0x30, 0x40}}},
        {"B-G-R in bit fields of a V3 header",
         {1, 1, 32, kBitFields, 56, {0xFF, 0xFF00, 0xFF0000, 0}, {}, little32({0x00102030})},
         {{0x30, 0x20, 0x10, 255}}},
        {"32 bits without bit fields: the fourth byte is unused",
         {1, 1, 32, 0, 40, {}, {}, little32({0x00102030})},
         {{0x10, 0x20, 0x30, 255}}},
        {"24 bits, bottom up",
         {1, 2, 24, 0, 40, {}, {}, QByteArray("\x03\x02\x01\0\x06\x05\x04\0", 8)},
         {{4, 5, 6, 255}, {1, 2, 3, 255}}},
        {"24 bits, top down",
         {1, -2, 24, 0, 40, {}, {}, QByteArray("\x03\x02\x01\0\x06\x05\x04\0", 8)},
         {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"16 bits, top down, two rows padded",
         {1,
          -2,
          16,
          kBitFields,
          40,
          {0xF800, 0x07E0, 0x001F},
          {},
          little16({0xF800, 0}) + little16({0x001F, 0})},
         {{255, 0, 0, 255}, {0, 0, 255, 255}}},
        {"8 bits, an index past the colours used is black",
         {3, 1, 8, 0, 40, {}, {0x102030, 0xFFFFFF}, QByteArray("\x01\x00\x07\0", 4)},
         {{255, 255, 255, 255}, {0x10, 0x20, 0x30, 255}, {0, 0, 0, 255}}},
        {"4 bits, an odd width",
         {3, 1, 4, 0, 40, {}, {0x000000, 0xFF0000, 0x00FF00}, QByteArray("\x12\x00\0\0", 4)},
         {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}}},
        {"2 bits",
         {3,
          1,
          2,
          0,
          40,
          {},
          {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF},
          QByteArray("\x1B\0\0\0", 4)},
         {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}},
        {"1 bit, an odd width",
         {9, 1, 1, 0, 40, {}, {0x000000, 0xFFFFFF}, QByteArray("\x80\x80\0\0", 4)},
         {{255, 255, 255, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {255, 255, 255, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = bmp(c.shape);
        // Two answers in one: no value means that the decoder leaves the file to another reader,
        // while a value holds either the image or the reason for refusing it. Both are checked
        // before the image is touched.
        const std::optional<IOResult<QImage>> decoded = decodeUncompressedBmp(file, {});
        ASSERT_TRUE(decoded.has_value());
        ASSERT_TRUE(decoded->ok());
        ASSERT_EQ(decoded->value().width(), c.shape.width);
        // A negative height only gives the row order; the image's height is its absolute value.
        ASSERT_EQ(decoded->value().height(), std::abs(c.shape.height));
        std::vector<Rgba> premultiplied;
        for (const Rgba& p : c.expected) {
            // Adding 127 rounds to the nearest: 0x10 at alpha 0x80 is (2048 + 127) / 255 = 8. At
            // alpha 255 the value stays as it is.
            const auto times = [&](int v) { return (v * p[3] + 127) / 255; };
            premultiplied.push_back({times(p[0]), times(p[1]), times(p[2]), p[3]});
        }
        EXPECT_EQ(premultipliedPixelsOf(decoded->value()), premultiplied);
        // The import reads it so too.
        const IOResult<DecodedImage> imported = decodeImageData(file);
        ASSERT_TRUE(imported.ok());
        EXPECT_EQ(premultipliedPixelsOf(imported->drawing), premultiplied);
    }
}

// OS/2's 12-byte header: 16-bit sides, colours of three bytes each.
TEST(BmpDecoderTest, OsTwoHeadersHaveThreeByteColours) {
    // Written by hand because bmp() starts from a 40-byte header. The file is 14 + 12 + 6 + 4 = 36
    // bytes, with the rows at 32.
    QByteArray file("BM");
    putLittle(file, 14 + 12 + 6 + 4, 4);
    putLittle(file, 0, 4);
    putLittle(file, 14 + 12 + 6, 4);
    putLittle(file, 12, 4);
    putLittle(file, 3, 2);  // width
    putLittle(file, 1, 2);  // height
    putLittle(file, 1, 2);
    putLittle(file, 1, 2);  // bits a pixel
    // Two colours as blue, green, red. Read as four-byte entries, the second would start a byte
    // late and take in the first byte of the row, so the middle pixel would come out wrong.
    file += QByteArray("\x30\x20\x10\xff\xee\xdd", 6);
    file += QByteArray("\x40\0\0\0", 4);  // 0, 1, 0
    const IOResult<DecodedImage> decoded = decodeImageData(file);
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded->width, 3);
    EXPECT_EQ(premultipliedPixelsOf(decoded->drawing),
              (std::vector<Rgba>{
                  {0x10, 0x20, 0x30, 255}, {0xdd, 0xee, 0xff, 255}, {0x10, 0x20, 0x30, 255}}));
}

// Run lengths are left to the general reader; a depth a coding does not have is refused.
TEST(BmpDecoderTest, RunLengthsAreLeftToTheGeneralReaderAndUnknownDepthsRefused) {
    // The rows are a run of two pixels of colour 1 and the end-of-bitmap mark. The answer is no
    // value at all, not a failure, which is what lets another reader try.
    EXPECT_FALSE(decodeUncompressedBmp(
                     bmp({2, 1, 8, 1, 40, {}, {0, 0xFFFFFF}, QByteArray("\2\1\0\1", 4)}), {})
                     .has_value());
    const std::optional<IOResult<QImage>> bitFields24 = decodeUncompressedBmp(
        bmp({1, 1, 24, kBitFields, 40, {0xFF, 0xFF00, 0xFF0000}, {}, QByteArray(4, '\0')}), {});
    // Here a value has to be present: the decoder takes the file as its own and refuses it, so it
    // is not passed on.
    ASSERT_TRUE(bitFields24.has_value());
    ASSERT_FALSE(bitFields24->ok());
    EXPECT_EQ(bitFields24->failureReason(), LoadFailureReason::notAnImage);
}

// A file whose header puts its rows inside the headers (offset 0 or 2) is read from after its
// headers, masks and colours, as every reader reads it: counted from there, rows are missing
// and the file ends before its image data does. Before, the rows were counted from the
// offset, the file passed as whole, and the missing pixels showed whatever memory held.
TEST(BmpDecoderTest, RowsAreCountedFromWhereTheyAreRead) {
    // Every byte is 0x20, so a 24-bit pixel is 0x20 in each channel wherever in the rows it is
    // read; a pixel that differs came from outside them.
    const auto rows = [](qsizetype bytes) { return QByteArray(bytes, '\x20'); };
    std::vector<std::uint32_t> grey(256);
    // Entry i is the grey i, so index 0x20 gives the same colour as the 24-bit rows do.
    for (std::uint32_t i = 0; i < 256; ++i)
        grey[i] = i * 0x010101u;
    // The missing bytes equal the bytes ahead of the rows: 54 is 14 + 40, and 1078 adds 256
    // colours of 4 bytes. Counted from offset 0, such a file is exactly long enough. In the bit
    // field case the rows start at 66 and 130 bytes follow where 68 + 66 are needed; from offset
    // 54 there would be 142.
    const struct {
        const char* what;
        BmpFileShape shape;
        // None for a file that is whole and has to open in spite of its offset.
        std::optional<LoadFailureReason> refusal;
    } cases[] = {
        {"24-bit 100 x 100, 54 bytes short, offset 0",
         {100, 100, 24, 0, 40, {}, {}, rows(30000 - 54), 0u},
         LoadFailureReason::truncatedImage},
        {"24-bit 100 x 100, 54 bytes short, offset 2",
         {100, 100, 24, 0, 40, {}, {}, rows(30000 - 54), 2u},
         LoadFailureReason::truncatedImage},
        {"8-bit 400 x 300, 1078 bytes short, offset 0",
         {400, 300, 8, 0, 40, {}, grey, rows(120000 - 1078), 0u},
         LoadFailureReason::truncatedImage},
        // 33 pixels: rows of 66 bytes padded to 68; the masks take 12 bytes after the header.
        {"16-bit bit fields, 4 bytes short, offset 54 (inside the masks)",
         {33, 2, 16, kBitFields, 40, {0xF800, 0x07E0, 0x001F}, {}, rows(68 + 66 - 4), 54u},
         LoadFailureReason::truncatedImage},
        {"24-bit 100 x 100 whole, offset 0", {100, 100, 24, 0, 40, {}, {}, rows(30000), 0u}, {}},
        {"8-bit 400 x 300 whole, offset 0", {400, 300, 8, 0, 40, {}, grey, rows(120000), 0u}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = bmp(c.shape);
        // The gate has to reach the same verdict as the import, and for the same reason.
        const IOResult<GatePass> pass = passImageGate(file, {});
        ASSERT_EQ(pass.ok(), !c.refusal);
        const IOResult<DecodedImage> decoded = decodeImageData(file);
        ASSERT_EQ(decoded.ok(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(pass.failureReason(), *c.refusal);
            EXPECT_EQ(decoded.failureReason(), *c.refusal);
            // A refused file has no image, so the pixel checks below are for the whole files only.
            continue;
        }
        // Every stored pixel is 0x20.
        const QImage& drawing = decoded->drawing;
        // The assertion ends the test at the first wrong pixel, where a mere expectation could
        // report up to 120000 of them. qRgb is opaque, so alpha is checked as well.
        for (int y = 0; y < drawing.height(); ++y) {
            for (int x = 0; x < drawing.width(); ++x)
                ASSERT_EQ(drawing.pixel(x, y), qRgb(0x20, 0x20, 0x20)) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace velvik::fileio
