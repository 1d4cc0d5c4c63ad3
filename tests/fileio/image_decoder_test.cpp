/*
 * Decodes small generated images of several formats and checks the size, colour mode and pixels
 * that arrive, or the error returned. Two case tables drive the parameterised tests. Their rows
 * hold functions, so a fixture is encoded only when its test runs. A passing row is written to a
 * temporary directory, decoded, uploaded through a GPU context and compared with its expected
 * picture as 8-bit bytes. The single tests cover premultiplying, HEIC, colour conversion, the size
 * boundary, unreadable paths, misleading extensions and Qt's shared allocation limit.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <functional>

#include "FileioTestUtil.h"
#include "ImagePatterns.h"
#include "fileio/GifWriter.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {
namespace {

using namespace testing;

struct DecodeCase {
    const char* name;
    // Rows may share a name such as a.png because every test instance writes into its own
    // temporary directory.
    QString fileName;
    std::function<QByteArray()> file;
    // Greyness is judged from the colours, not the storage: a palette holding only greys must
    // arrive as grayscale8, a coloured palette as rgb8.
    ColorMode colorMode;
    std::function<QImage()> expected;  // the image as it should arrive
    // 0 demands identical bytes; the widest allowance is 4, for the colour JPEG.
    int tolerance;                     // per 8-bit component
};

// The table is built on the first call, so it does not depend on the initialisation order of
// globals, and the returned reference stays valid for later calls.
const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"png8_rgba", "a.png", [] { return encodeWithQt(colourPattern(true), "png"); },
         ColorMode::rgb8, [] { return colourPattern(true); }, 0},
        {"png16_rgba", "a.png",
         [] {
             // The expected picture stays the 8-bit pattern, so this row proves the detected
             // 16-bit mode and the values after reduction to 8 bits, not the low-order bits.
             return encodeWithQt(colourPattern(true).convertToFormat(QImage::Format_RGBA64), "png");
         },
         ColorMode::rgb16, [] { return colourPattern(true); }, 1},
        {"png8_grey", "a.png",
         [] { return encodeWithQt(greyPattern(QImage::Format_Grayscale8), "png"); },
         ColorMode::grayscale8, [] { return greyPattern(QImage::Format_Grayscale8); }, 0},
        {"png16_grey", "a.png",
         [] { return encodeWithQt(greyPattern(QImage::Format_Grayscale16), "png"); },
         ColorMode::grayscale16, [] { return greyPattern(QImage::Format_Grayscale8); }, 0},
        {"png8_grey_alpha", "a.png", [] { return greyAlphaPng(8); }, ColorMode::grayscale8,
         greyAlphaExpected, 1},
        {"png16_grey_alpha", "a.png", [] { return greyAlphaPng(16); }, ColorMode::grayscale16,
         greyAlphaExpected, 1},
        {"png_palette_grey", "a.png", [] { return encodeWithQt(paletteImage(true), "png"); },
         ColorMode::grayscale8, [] { return paletteImage(true); }, 0},
        {"png_palette_colour", "a.png", [] { return encodeWithQt(paletteImage(false), "png"); },
         ColorMode::rgb8, [] { return paletteImage(false); }, 0},
        {"jpeg_colour", "a.jpg", [] { return encodeWithQt(solid(qRgb(200, 90, 30)), "jpeg", 100); },
         ColorMode::rgb8, [] { return solid(qRgb(200, 90, 30)); }, 4},
        {"jpeg_grey", "a.jpeg",
         [] {
             // The source must be a greyscale QImage for the JPEG to be written as grey. The
             // expected picture may keep another format, since both sides are converted to RGBA
             // before comparing.
             return encodeWithQt(solid(qRgb(90, 90, 90), QImage::Format_Grayscale8), "jpeg", 100);
         },
         ColorMode::grayscale8, [] { return solid(qRgb(90, 90, 90)); }, 2},
        {"tiff_rgba", "a.tif", [] { return encodeWithQt(colourPattern(true), "tiff"); },
         ColorMode::rgb8, [] { return colourPattern(true); }, 1},
        {"tiff16_rgba", "a.tiff",
         [] {
             return encodeWithQt(colourPattern(true).convertToFormat(QImage::Format_RGBA64),
                                 "tiff");
         },
         ColorMode::rgb16, [] { return colourPattern(true); }, 1},
        {"tiff_grey", "a.tif",
         [] { return encodeWithQt(greyPattern(QImage::Format_Grayscale8), "tiff"); },
         ColorMode::grayscale8, [] { return greyPattern(QImage::Format_Grayscale8); }, 0},
        {"gif_colour", "a.gif", [] { return *writeGif(colourPattern(false), false); },
         ColorMode::rgb8, [] { return colourPattern(false); }, 0},
        {"gif_grey", "a.gif",
         [] { return *writeGif(greyPattern(QImage::Format_Grayscale8), false); },
         ColorMode::grayscale8, [] { return greyPattern(QImage::Format_Grayscale8); }, 0},
        {"bmp_colour", "a.bmp", [] { return encodeWithQt(colourPattern(false), "bmp"); },
         ColorMode::rgb8, [] { return colourPattern(false); }, 0},
        {"bmp_palette_grey", "a.bmp", [] { return encodeWithQt(paletteImage(true), "bmp"); },
         ColorMode::grayscale8, [] { return paletteImage(true); }, 0},
        {"bmp_palette_colour", "a.bmp", [] { return encodeWithQt(paletteImage(false), "bmp"); },
         ColorMode::rgb8, [] { return paletteImage(false); }, 0},
        {"webp", "a.webp", [] { return encodeWithQt(colourPattern(false), "webp", 100); },
         ColorMode::rgb8, [] { return colourPattern(false); }, 2},
    };
    return cases;
}

class DecodeImageTest : public ::testing::TestWithParam<DecodeCase> {
protected:
    // Removes the directory when the fixture is destroyed, which is after the test body, so the
    // file exists throughout the decode.
    QTemporaryDir dir_;
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();
};

TEST_P(DecodeImageTest, DetectsTheColourModeAndDeliversPremultipliedSrgbPixels) {
    const DecodeCase& c = GetParam();
    const QByteArray file = c.file();
    // An encoder that is not available yields no bytes; stopping here keeps that apart from a
    // decoding failure.
    ASSERT_FALSE(file.isEmpty()) << "the codec could not write the fixture";
    const IOResult<DecodedImage> decoded = decodeImageFile(writeFixture(dir_, c.fileName, file));
    // Must be fatal, because the lines below dereference the result.
    ASSERT_TRUE(decoded.ok());
    const QImage expected = c.expected();
    EXPECT_EQ(decoded->width, expected.width());
    EXPECT_EQ(decoded->height, expected.height());
    EXPECT_EQ(decoded->colorMode, c.colorMode);
    // Grey and 16-bit decodes are uploaded as 8-bit RGBA too, so one comparison serves every row.
    // Both sides must be premultiplied, or translucent pixels would differ.
    const std::vector<std::uint8_t> layer = uploadAsRgb8(*decoded, *context_);
    EXPECT_LE(maxDifference(layer, imageBytes(expected, QImage::Format_RGBA8888_Premultiplied)),
              c.tolerance);
}

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them unique,
// which binds the name of every row in the table.
INSTANTIATE_TEST_SUITE_P(Formats, DecodeImageTest, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeImagePixelsTest, HalfTransparentRedArrivesPremultiplied) {
    QImage image(1, 1, QImage::Format_ARGB32);
    // Format_ARGB32 holds straight alpha, so red is stored as 255. Premultiplying gives 255 * 128
    // / 255 = 128, while a decoder that skipped the step would deliver 255.
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    const IOResult<DecodedImage> decoded = decodeImageData(encodeWithQt(image, "png"));
    ASSERT_TRUE(decoded.ok());
    const auto context = makeTestContext();
    EXPECT_EQ(uploadAsRgb8(*decoded, *context), (std::vector<std::uint8_t>{128, 0, 0, 128}));
}

TEST(DecodeImagePixelsTest, HeicDecodesThroughLibheif) {
    const QByteArray heic = encodeHeic(solid(qRgb(40, 160, 90)));
    // An empty result means the fixture could not be encoded, so the test is skipped instead of
    // failing.
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    QTemporaryDir dir;
    const IOResult<DecodedImage> decoded = decodeImageFile(writeFixture(dir, "photo.heic", heic));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->colorMode, ColorMode::rgb8);
    const auto context = makeTestContext();
    // Straight RGBA will do for the expected side because the colour is opaque, where
    // premultiplying changes nothing.
    EXPECT_LE(maxDifference(uploadAsRgb8(*decoded, *context),
                            imageBytes(solid(qRgb(40, 160, 90)), QImage::Format_RGBA8888)),
              6);
}

TEST(DecodeImagePixelsTest, ColourManagedSourcesAreConvertedToSrgb) {
    QImage image = solid(qRgb(40, 180, 90));
    // Only tags the image: the stored numbers remain 40, 180, 90 but now mean Display P3, so a
    // correct decode has to change them.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QColor inSrgb = image.colorSpace()
                              .transformationToColorSpace(QColorSpace(QColorSpace::SRgb))
                              .map(QColor(40, 180, 90));
    const IOResult<DecodedImage> decoded = decodeImageData(encodeWithQt(image, "png"));
    ASSERT_TRUE(decoded.ok());
    // Looking at the first pixel is enough, as the image is one solid colour.
    const std::uint8_t* pixel = decoded->drawingBytes().data();
    EXPECT_NEAR(pixel[0], inSrgb.red(), 1);
    EXPECT_NEAR(pixel[1], inSrgb.green(), 1);
    EXPECT_NEAR(pixel[2], inSrgb.blue(), 1);
    // Guards the test itself: if the conversion happened to leave green at 180, the checks above
    // would pass even with the profile ignored.
    EXPECT_NE(pixel[1], 180) << "the profile was ignored";
}

struct DecodeFailureCase {
    const char* name;
    QString fileName;
    std::function<QByteArray()> file;
    // Empty braces in a row keep the default limits.
    DecodeLimits limits;
};

// Replaces both limits so that a row can trip one alone. The 1 x 40 bitmap exceeds a side of 32
// but stays far below its 1 GiB byte limit.
DecodeLimits smallLimits(std::int64_t maxSide, std::int64_t maxDecodedBytes) {
    DecodeLimits limits;
    limits.maxSide = maxSide;
    limits.maxDecodedBytes = maxDecodedBytes;
    return limits;
}

const std::vector<DecodeFailureCase>& decodeFailureCases() {
    static const std::vector<DecodeFailureCase> cases = {
        {"text_named_png", "notes.png", [] { return QByteArray("just some words\n"); }, {}},
        {"empty_file", "empty.png", [] { return QByteArray(); }, {}},
        {"truncated_png",
         "cut.png",
         [] { return encodeWithQt(colourPattern(true), "png").left(60); },
         {}},
        // The header claims 16385 x 1; the check happens before any pixel is decoded.
        {"header_too_wide",
         "wide.png",
         [] { return makePng(16385, 1, 0, 8, {std::vector<std::uint8_t>(16385, 0)}); },
         {}},
        {"header_too_tall", "tall.bmp",
         [] { return encodeWithQt(QImage(1, 40, QImage::Format_RGB32), "bmp"); },
         smallLimits(32, std::int64_t{1} << 30)},
        // A small file that decodes to more than the allocation limit.
        {"decompression_bomb", "bomb.png",
         [] {
             // At one byte per pixel this needs 1,440,000 bytes, above the row's limit of
             // 1,048,576, while its side of 1200 is well within 16384. Only the byte limit can
             // refuse it.
             QImage big(1200, 1200, QImage::Format_Grayscale8);
             big.fill(0);
             return encodeWithQt(big, "png");
         },
         smallLimits(16384, std::int64_t{1} << 20)},
        {"corrupt_heic",
         "broken.heic",
         [] {
             // The length is explicit because the data starts with a zero byte, where a plain C
             // string would end. The literal is split after \x18 because the f that follows is a
             // hex digit and would be absorbed into the escape.
             QByteArray bytes(
                 "\0\0\0\x18"
                 "ftypheic\0\0\0\0mif1heic",
                 24);
             // The header announces HEIC, but filler follows it, so the failure has to come from
             // parsing the contents and not from an unknown type.
             return bytes + QByteArray(200, '\x5a');
         },
         {}},
    };
    return cases;
}

class DecodeImageFailureTest : public ::testing::TestWithParam<DecodeFailureCase> {};

TEST_P(DecodeImageFailureTest, FailsWithLoadFailed) {
    const DecodeFailureCase& c = GetParam();
    QTemporaryDir dir;
    const IOResult<DecodedImage> decoded =
        decodeImageFile(writeFixture(dir, c.fileName, c.file()), c.limits);
    ASSERT_FALSE(decoded.ok());
    // Every row, whether garbage, cut short or over a limit, must report this same error.
    EXPECT_EQ(decoded.error(), DocumentIOError::loadFailed);
}

INSTANTIATE_TEST_SUITE_P(BadFiles, DecodeImageFailureTest,
                         ::testing::ValuesIn(decodeFailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeImageFailureTest, MissingFilesAndFoldersFail) {
    QTemporaryDir dir;
    EXPECT_FALSE(decodeImageFile(dir.filePath("absent.png")).ok());
    EXPECT_FALSE(decodeImageFile(dir.path()).ok());
    // This device never reaches an end of file, so the call must give up without trying to read
    // everything.
    EXPECT_FALSE(decodeImageFile("/dev/zero").ok());
}

TEST(DecodeImageTest, TheLargestSideAllowedImports) {
    // One pixel narrower than the 16385 x 1 row that must fail; together they fix the boundary as
    // inclusive at 16384.
    const IOResult<DecodedImage> decoded =
        decodeImageData(makePng(16384, 1, 0, 8, {std::vector<std::uint8_t>(16384, 7)}));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->width, 16384);
    EXPECT_EQ(decoded->colorMode, ColorMode::grayscale8);
}

TEST(DecodeImageTest, ContentWinsOverAMisleadingExtension) {
    QTemporaryDir dir;
    // The bytes are a BMP under a PNG name, so choosing the reader by extension alone would fail.
    const QString path =
        writeFixture(dir, "really-a-bmp.png", encodeWithQt(colourPattern(false), "bmp"));
    const IOResult<DecodedImage> decoded = decodeImageFile(path);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->width, 5);
}

// A read through Qt's reader is held to its own claim, and leaves Qt's limit for other reads
// (icons, the clipboard) as it found it.
TEST(DecodeImageTest, QtsAllocationLimitIsPutBackAfterARead) {
    // The limit is shared by the whole process, so it is saved here and restored below for the
    // tests that follow.
    const int before = QImageReader::allocationLimit();
    // A limit no read sets itself: one an earlier read left behind could pass for the one put
    // back.
    constexpr int kDistinctive = 1234;
    QImageReader::setAllocationLimit(kDistinctive);
    // The outcome is stored, not asserted at once: a fatal assertion here would leave the function
    // with 1234 still set.
    const bool read = decodeImageData(encodeWithQt(colourPattern(false), "bmp")).ok();
    // Has to be read before the next line restores the old value, which would hide what the decode
    // left behind.
    const int after = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(before);
    ASSERT_TRUE(read);
    EXPECT_EQ(after, kDistinctive);
}

}  // namespace
}  // namespace velvik::fileio
