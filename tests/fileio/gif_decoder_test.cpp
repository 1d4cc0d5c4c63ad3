#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

#include "fileio/GifDecoder.h"
#include "fileio/ImageDecoder.h"

// A GIF's first frame, decoded with giflib, on its screen: rows where the interlace puts them
// at every height, the frame's place, its colour table, its transparent index; files made with
// giflib's writer, their expected pixels known.
namespace velvik::fileio {
namespace {

struct GifFileShape {
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<GifColorType> globalColours;
    std::vector<GifColorType> localColours;  // none: the frame uses the global table
    int transparentIndex = -1;
    // The frame's indices, row by row from the top.
    std::vector<std::uint8_t> indices;
};

int appendToBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// A colour table of giflib's, its size rounded up to a power of two as the format stores it
// (the entries past the given ones black).
ColorMapObject* colourMap(const std::vector<GifColorType>& colours) {
    if (colours.empty())
        return nullptr;
    int size = 2;
    while (size < static_cast<int>(colours.size()))
        size *= 2;
    std::vector<GifColorType> padded = colours;
    padded.resize(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    return GifMakeMapObject(size, padded.data());
}

// The file giflib's writer makes of the shape; an interlaced frame's rows are handed to it in
// the order of the four passes, as the format stores them.
QByteArray gif(const GifFileShape& shape) {
    QByteArray bytes;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes, appendToBytes, &error);
    EXPECT_NE(file, nullptr);
    EGifSetGifVersion(file, true);
    ColorMapObject* global = colourMap(shape.globalColours);
    ColorMapObject* local = colourMap(shape.localColours);
    EXPECT_EQ(EGifPutScreenDesc(file, shape.screenWidth, shape.screenHeight, 8, 0, global), GIF_OK);
    if (shape.transparentIndex >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = shape.transparentIndex;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    }
    EXPECT_EQ(EGifPutImageDesc(file, shape.left, shape.top, shape.width, shape.height,
                               shape.interlaced, local),
              GIF_OK);
    std::vector<int> order;
    if (shape.interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < shape.height; y += step)
                order.push_back(y);
        }
    } else {
        for (int y = 0; y < shape.height; ++y)
            order.push_back(y);
    }
    for (const int y : order) {
        std::vector<GifPixelType> row(shape.indices.begin() + y * shape.width,
                                      shape.indices.begin() + (y + 1) * shape.width);
        EXPECT_EQ(EGifPutLine(file, row.data(), shape.width), GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(file, &error), GIF_OK);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return bytes;
}

// 256 colours, each told apart from the others: index i is (i, 255 - i, i * 7 mod 256).
std::vector<GifColorType> distinctColours() {
    std::vector<GifColorType> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back({static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                           static_cast<GifByteType>(i * 7 % 256)});
    }
    return colours;
}

QRgb opaque(const GifColorType& c) {
    return qRgba(c.Red, c.Green, c.Blue, 255);
}

// The drawing's pixels as QRgb (premultiplied; transparent ones 0).
std::vector<QRgb> drawn(const QImage& drawing) {
    std::vector<QRgb> pixels;
    for (int y = 0; y < drawing.height(); ++y) {
        const std::uint8_t* row = drawing.constScanLine(y);
        for (int x = 0; x < drawing.width(); ++x) {
            const std::uint8_t* p = row + 4 * x;
            pixels.push_back(qRgba(p[0], p[1], p[2], p[3]));
        }
    }
    return pixels;
}

// Every height from 1 to 20, interlaced or not, at odd widths: each row where the file says.
// Before, Qt's reader put rows 1 and 2 of an interlaced frame 3 or 4 rows high where rows 0
// and 1 belong, and lost the last row.
TEST(GifDecoderTest, EveryRowIsWhereTheInterlaceSaysAtEveryHeight) {
    const std::vector<GifColorType> colours = distinctColours();
    for (const bool interlaced : {true, false}) {
        for (const int width : {1, 7}) {
            for (int height = 1; height <= 20; ++height) {
                SCOPED_TRACE(::testing::Message()
                             << (interlaced ? "interlaced " : "") << width << " x " << height);
                GifFileShape shape{width, height, 0, 0, width, height, interlaced, colours};
                std::vector<QRgb> expected;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const int index = (y * 11 + x) % 256;
                        shape.indices.push_back(static_cast<std::uint8_t>(index));
                        expected.push_back(opaque(colours[static_cast<std::size_t>(index)]));
                    }
                }
                const IOResult<DecodedImage> decoded = decodeImageData(gif(shape));
                ASSERT_TRUE(decoded.ok());
                ASSERT_EQ(decoded->width, width);
                ASSERT_EQ(decoded->height, height);
                EXPECT_EQ(drawn(decoded->drawing), expected);
            }
        }
    }
}

// The frame on its screen: its own colour table over the screen's, its transparent index,
// transparency around it, the screen grown to hold it, black for an index past its table; and
// the colour mode from the table the frame is drawn with.
TEST(GifDecoderTest, TheFrameIsDrawnOnItsScreenWithItsColoursAndTransparency) {
    const GifColorType black{0, 0, 0}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255},
        grey{90, 90, 90}, white{255, 255, 255};
    const QRgb none = 0;
    const struct {
        const char* what;
        GifFileShape shape;
        int width, height;
        std::vector<QRgb> expected;
        ColorMode colorMode;
    } cases[] = {
        {"the screen's colours",
         {2, 1, 0, 0, 2, 1, false, {red, green}, {}, -1, {1, 0}},
         2,
         1,
         {opaque(green), opaque(red)},
         ColorMode::rgb8},
        {"a grey table",
         {2, 1, 0, 0, 2, 1, false, {black, grey}, {}, -1, {1, 0}},
         2,
         1,
         {opaque(grey), opaque(black)},
         ColorMode::grayscale8},
        {"the frame's own table over the screen's",
         {2, 1, 0, 0, 2, 1, false, {red, green}, {grey, white}, -1, {0, 1}},
         2,
         1,
         {opaque(grey), opaque(white)},
         ColorMode::grayscale8},
        {"a transparent index",
         {3, 1, 0, 0, 3, 1, false, {red, green, blue}, {}, 1, {0, 1, 2}},
         3,
         1,
         {opaque(red), none, opaque(blue)},
         ColorMode::rgb8},
        {"a frame inside a larger screen, transparent around it",
         {4, 3, 1, 1, 2, 1, false, {red, green}, {}, -1, {1, 0}},
         4,
         3,
         {none, none, none, none, none, opaque(green), opaque(red), none, none, none, none, none},
         ColorMode::rgb8},
        {"an interlaced frame inside a larger screen",
         {2, 5, 1, 1, 1, 3, true, {red, green, blue}, {}, -1, {0, 1, 2}},
         2,
         5,
         {none, none, none, opaque(red), none, opaque(green), none, opaque(blue), none, none},
         ColorMode::rgb8},
        {"a frame reaching past its screen, which grows to hold it",
         {2, 1, 1, 0, 2, 2, false, {red, green}, {}, -1, {0, 1, 1, 0}},
         3,
         2,
         {none, opaque(red), opaque(green), none, opaque(green), opaque(red)},
         ColorMode::rgb8},
        {"a screen of no size",
         {0, 0, 0, 0, 2, 1, false, {red, green}, {}, -1, {0, 1}},
         2,
         1,
         {opaque(red), opaque(green)},
         ColorMode::rgb8},
        {"an index past the table",
         {2, 1, 0, 0, 2, 1, false, {red, green}, {}, -1, {3, 1}},
         2,
         1,
         {opaque(black), opaque(green)},
         ColorMode::rgb8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded = decodeImageData(gif(c.shape));
        ASSERT_TRUE(decoded.ok());
        ASSERT_EQ(decoded->width, c.width);
        ASSERT_EQ(decoded->height, c.height);
        EXPECT_EQ(drawn(decoded->drawing), c.expected);
        EXPECT_EQ(decoded->colorMode, c.colorMode);
    }
}

// A file that ends right after its frame's codes opens, as other readers open it; codes that
// end with the file before the last pixel are refused as cut.
TEST(GifDecoderTest, AFileMayEndAfterItsCodesButNotWithin) {
    const std::vector<GifColorType> colours = distinctColours();
    GifFileShape shape{64, 64, 0, 0, 64, 64, true, colours};
    for (int i = 0; i < 64 * 64; ++i)
        shape.indices.push_back(static_cast<std::uint8_t>(i * 37 % 251));
    const QByteArray whole = gif(shape);
    ASSERT_TRUE(whole.endsWith(QByteArray("\0;", 2)));
    const QByteArray withoutEnd = whole.chopped(2);
    const std::optional<IOResult<QImage>> opened = decodeGif(withoutEnd, {});
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->ok());
    EXPECT_EQ(opened->value().pixel(63, 63),
              opaque(colours[static_cast<std::size_t>(4095 * 37 % 251)]));
    const std::optional<IOResult<QImage>> cut = decodeGif(whole.first(whole.size() / 2), {});
    ASSERT_TRUE(cut.has_value());
    ASSERT_FALSE(cut->ok());
    EXPECT_EQ(cut->failureReason(), LoadFailureReason::truncatedImage);
}

}  // namespace
}  // namespace velvik::fileio
