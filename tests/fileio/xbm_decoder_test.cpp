#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "fileio/ImageDecoder.h"
#include "fileio/XbmDecoder.h"

// XBM files of X11's form (8-bit values) and X10's (16-bit values) open with their pixels as X
// reads them: the least significant bit the leftmost pixel, rows padded to whole values, a set
// bit black and a clear one white, as a 1-bit grey image. A file whose values do not fill the
// size it declares is refused as cut, whatever else its text holds.
namespace velvik::fileio {
namespace {

// The bit of each pixel of the files made here; the padding past a row's end is set too, to be
// seen ignored.
bool bitAt(int x, int y) {
    return (x * 7 + y * 3) % 5 < 2 || x == y;
}

// How a file is written.
struct Layout {
    const char* type = "char";  // "char", "unsigned char", "short" or "unsigned short"
    const char* prefix = "0x";
    bool upperCaseDigits = false;
    const char* separator = ", ";
    const char* header = "";             // lines before the size
    const char* afterSize = "";          // lines between the size and the declaration
    const char* openArray = "[] = {\n";  // from the name to the first value
    const char* betweenRows = "\n";      // after a row's values' separator
    int values = -1;                     // how many values to write; -1 for all of them
    bool x10() const { return QByteArray(type).endsWith("short"); }
};

QByteArray xbmFile(int width, int height, const Layout& layout) {
    const int bits = layout.x10() ? 16 : 8;
    const int perRow = (width + bits - 1) / bits;
    QByteArray text = QByteArray(layout.header) + "#define pic_width " + QByteArray::number(width) +
                      "\n#define pic_height " + QByteArray::number(height) + "\n" +
                      layout.afterSize + "static " + layout.type + " pic_bits" + layout.openArray;
    const int values = layout.values < 0 ? perRow * height : layout.values;
    for (int i = 0; i < values; ++i) {
        const int y = i / perRow;
        unsigned value = 0;
        for (int b = 0; b < bits; ++b)
            value |= (bitAt((i % perRow) * bits + b, y) ? 1u : 0u) << b;
        const QByteArray digits = QByteArray::number(value, 16).rightJustified(bits / 4, '0');
        text += layout.prefix + (layout.upperCaseDigits ? digits.toUpper() : digits);
        if (i + 1 < values) {
            text += layout.separator;
            if ((i + 1) % perRow == 0)
                text += layout.betweenRows;
        }
    }
    return text + "};\n";
}

// The drawing of the pattern: black where a bit is set, white elsewhere, opaque.
std::vector<std::uint8_t> expectedDrawing(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t grey = bitAt(x, y) ? 0 : 255;
            pixels.insert(pixels.end(), {grey, grey, grey, 255});
        }
    }
    return pixels;
}

TEST(XbmDecoderTest, OpensBothFormsWithThePixelsXReads) {
    const auto layout = [](auto change) {
        Layout l;
        change(l);
        return l;
    };
    const struct {
        const char* what;
        int width;
        int height;
        Layout layout;
    } cases[] = {
        {"X11, a multiple of 16 wide", 32, 5, {}},
        {"X11, 13 wide", 13, 4, {}},
        {"X11, 1 wide", 1, 3, {}},
        {"X11, unsigned char, 0X and upper-case digits", 21, 3, layout([](Layout& l) {
             l.type = "unsigned char";
             l.prefix = "0X";
             l.upperCaseDigits = true;
         })},
        {"X10, a multiple of 16 wide", 32, 3, layout([](Layout& l) { l.type = "short"; })},
        {"X10, 20 wide (a row's last value half padding)", 20, 4,
         layout([](Layout& l) { l.type = "short"; })},
        {"X10, 5 wide", 5, 3, layout([](Layout& l) { l.type = "short"; })},
        {"X10, 1 wide", 1, 2, layout([](Layout& l) { l.type = "short"; })},
        {"X10, unsigned short, 0X", 27, 2, layout([](Layout& l) {
             l.type = "unsigned short";
             l.prefix = "0X";
         })},
        {"hot spot defines and comments around the size", 12, 3, layout([](Layout& l) {
             l.header = "/* drawn\n   by hand */\n#define pic_x_hot 3\n";
             l.afterSize = "#define pic_y_hot 1\n/* the bits: 0xff */\n";
         })},
        {"values on the declaration's line, without spaces", 10, 2, layout([](Layout& l) {
             l.openArray = "[]={";
             l.separator = ",";
             l.betweenRows = "";
         })},
        {"tabs, line ends of CR LF and a size in the brackets", 9, 3, layout([](Layout& l) {
             l.openArray = "[6]\t=\t{\r\n\t";
             l.separator = " ,\t";
             l.betweenRows = "\r\n\t";
         })},
        {"comments between values, with values of their own in them", 16, 2, layout([](Layout& l) {
             l.separator = ", /* 0xff, 0x00 */";
             l.betweenRows = "/* row */\n";
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded =
            decodeImageData(xbmFile(c.width, c.height, c.layout));
        ASSERT_TRUE(decoded.ok()) << decoded.failureDescription().toStdString();
        ASSERT_EQ(decoded->width, c.width);
        ASSERT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->colorMode, ColorMode::grayscale8);
        const auto bytes = decoded->drawingBytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                  expectedDrawing(c.width, c.height));
    }
}

TEST(XbmDecoderTest, RefusesFilesForTheirTrueReason) {
    constexpr auto kCut = LoadFailureReason::truncatedImage;
    constexpr auto kNotAnImage = LoadFailureReason::notAnImage;
    const auto valuesOf = [](const char* type, int values) {
        Layout l;
        l.type = type;
        l.values = values;
        return l;
    };
    const QByteArray whole = xbmFile(16, 2, {});
    const struct {
        const char* what;
        QByteArray bytes;
        LoadFailureReason reason;
    } cases[] = {
        {"X11, a value short", xbmFile(13, 3, valuesOf("char", 5)), kCut},
        // Six values would fill these rows as bytes, but not as 16-bit values.
        {"X10, a value short", xbmFile(20, 3, valuesOf("short", 5)), kCut},
        {"the last values in a comment",
         whole.left(whole.lastIndexOf(", 0x")) + " /* , 0x00 */ };\n", kCut},
        {"the array closed early", whole.left(whole.lastIndexOf(", 0x")) + "};\n", kCut},
        {"cut in the last value's digits", whole.left(whole.lastIndexOf("0x") + 3), kCut},
        {"the size and no array", "#define a_width 8\n#define a_height 8\n", kCut},
        {"no width", "#define a_height 1\nstatic char a_bits[] = { 0x00 };\n", kNotAnImage},
        {"no height", "#define a_width 1\nstatic char a_bits[] = { 0x00 };\n", kNotAnImage},
        {"a width that is no number", "#define a_width x\n#define a_height 1\n", kNotAnImage},
        {"values of a type no bitmap has",
         "#define a_width 1\n#define a_height 1\nstatic int a_bits[] = { 0x00 };\n", kNotAnImage},
        {"a value without digits",
         "#define a_width 9\n#define a_height 1\n"
         "static char a_bits[] = { 0x00, 0x, 0x00 };\n",
         kNotAnImage},
        {"a decimal value",
         "#define a_width 9\n#define a_height 1\n"
         "static char a_bits[] = { 0x00, 12 };\n",
         kNotAnImage},
        {"a size beyond the limits, few values",
         "#define a_width 100000\n#define a_height 100000\nstatic char a_bits[] = { 0x00 };\n",
         LoadFailureReason::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded = decodeImageData(c.bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), c.reason);
        // The decoder, without the gate before it, refuses for the same reason.
        const IOResult<QImage> read = decodeXbm(c.bytes, {});
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.failureReason(), c.reason);
    }
}

}  // namespace
}  // namespace velvik::fileio
