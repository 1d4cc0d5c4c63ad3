#include "fileio/TiffDecoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tiffio.h>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TiffFixtures.h"
#include "fileio/ImageClaims.h"
#include "fileio/ImageDecoder.h"
#include "gpu/AddressSpaceLimit.h"

// A namespace of its own: the tests are built in unity batches, beside helpers of the same names.
namespace velvik::fileio::tiff_decoder_test {
namespace {

using testing::floatLevel16;
using testing::floatValue;
using testing::patternSample;
using testing::TiffLayout;
using testing::writeTiff;

// The file as Qt's reader gives it, upright, in the decoder's format, its colour held to its
// alpha (Qt hands associated alpha's colour on above it).
QImage readWithQt(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "tiff");
    reader.setAutoTransform(true);
    QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int i = 0; i < 4 * image.width(); i += 4) {
            for (int c = 0; c < 3; ++c)
                row[i + c] = std::min(row[i + c], row[i + 3]);
        }
    }
    return image;
}

// The largest difference between corresponding components, and where it is.
struct Difference {
    int most = 0;
    int x = 0, y = 0;
};
Difference difference(const QImage& a, const QImage& b) {
    Difference result;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i) {
            const int d = std::abs(rowA[i] - rowB[i]);
            if (d > result.most)
                result = {d, i / 4, y};
        }
    }
    return result;
}

struct ReadCase {
    const char* name;
    TiffLayout layout;
    int tolerance;  // per component, against Qt's reader
    std::optional<bool> paletteIsGrey;
};

std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases = {
        {"rgb8", {}, 0, {}},
        {"rgba8 associated", {.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA}, 0, {}},
        {"rgba8 unassociated", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}, 0, {}},
        {"grey8", {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}, 0, {}},
        {"grey8 white is zero", {.samples = 1, .photometric = PHOTOMETRIC_MINISWHITE}, 0, {}},
        {"grey16", {.samples = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK}, 1, {}},
        {"rgb16", {.bits = 16}, 1, {}},
        {"rgba16 unassociated", {.samples = 4, .bits = 16, .extra = EXTRASAMPLE_UNASSALPHA}, 1, {}},
        {"palette8 colour", {.samples = 1, .photometric = PHOTOMETRIC_PALETTE}, 0, false},
        {"palette8 grey",
         {.samples = 1, .photometric = PHOTOMETRIC_PALETTE, .greyPalette = true},
         0,
         true},
        {"palette4 colour",
         {.samples = 1, .bits = 4, .photometric = PHOTOMETRIC_PALETTE},
         0,
         false},
        {"bilevel", {.samples = 1, .bits = 1, .photometric = PHOTOMETRIC_MINISBLACK}, 0, {}},
        {"bilevel white is zero",
         {.samples = 1, .bits = 1, .photometric = PHOTOMETRIC_MINISWHITE},
         0,
         {}},
        {"rgba8 LZW",
         {.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA, .compression = COMPRESSION_LZW},
         0,
         {}},
        {"rgb8 Deflate", {.compression = COMPRESSION_ADOBE_DEFLATE}, 0, {}},
        {"grey8 PackBits",
         {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_PACKBITS},
         0,
         {}},
        {"rgb8 JPEG",
         {.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG, .rowsPerStrip = 16},
         0,
         {}},
        {"rgba8 tiled LZW",
         {.width = 40,
          .height = 36,
          .samples = 4,
          .extra = EXTRASAMPLE_UNASSALPHA,
          .compression = COMPRESSION_LZW,
          .tile = 16},
         0,
         {}},
        {"rgb8 planes apart", {.planar = PLANARCONFIG_SEPARATE}, 0, {}},
        {"rgb8 two pages", {.pages = 2}, 0, {}},
        {"rgb8 JPEG in tiles with edge tiles",
         {.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG, .tile = 16},
         0,
         {}},
    };
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        static const std::string names[] = {"", "1", "2", "3", "4", "5", "6", "7", "8"};
        static std::vector<std::string> held(9);
        held[orientation] = "rgba8 orientation " + names[orientation];
        cases.push_back({held[orientation].c_str(),
                         {.samples = 4,
                          .extra = EXTRASAMPLE_ASSOCALPHA,
                          .rowsPerStrip = 3,
                          .orientation = orientation},
                         0,
                         {}});
    }
    return cases;
}

// Every kind of file Qt's reader read before gives the same pixels here, upright; 16-bit
// samples within a level of Qt's rounding.
TEST(TiffDecoderTest, ReadsWhatQtsReaderReadToTheSamePixels) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = writeTiff(c.layout);
        ASSERT_FALSE(bytes.isEmpty());
        const IOResult<TiffImage> decoded = decodeTiff(bytes, {});
        ASSERT_TRUE(decoded.ok());
        const QImage& image = decoded.value().image;
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(image.bytesPerLine(), image.width() * 4);
        const QImage expected = readWithQt(bytes);
        ASSERT_FALSE(expected.isNull());
        ASSERT_EQ(image.size(), expected.size());
        const Difference d = difference(image, expected);
        EXPECT_LE(d.most, c.tolerance) << "at " << d.x << ", " << d.y;
        EXPECT_EQ(decoded.value().paletteIsGrey, c.paletteIsGrey);
    }
}

// The drawing pixel (8-bit RGBA, premultiplied) that layout's samples at x, y stand for, from
// the values written: 16-bit samples to the nearest 8-bit level (floating-point ones clamped to
// 0...1, NaN as 0, to the nearest 16-bit level first), fewer bits widened to the full
// range, palette entries by their high bits, CMYK as inks on white, unassociated alpha
// premultiplied to the nearest level, associated alpha's colour held to it.
std::array<int, 4> expectedPixel(const TiffLayout& layout, std::uint32_t x, std::uint32_t y) {
    const auto level = [&](int c) {
        std::uint32_t v = patternSample(layout, x, y, c, 0);
        if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP)
            v = floatLevel16(floatValue(v, layout.bits));
        return static_cast<int>(layout.bits >= 16 ? (v * 255 + 32767) / 65535
                                                  : v * 255 / ((1u << layout.bits) - 1));
    };
    std::array<int, 4> pixel{0, 0, 0, 255};
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: {
            const int grey =
                layout.photometric == PHOTOMETRIC_MINISWHITE ? 255 - level(0) : level(0);
            pixel = {grey, grey, grey, layout.extra ? level(1) : 255};
            break;
        }
        case PHOTOMETRIC_RGB:
            pixel = {level(0), level(1), level(2), layout.extra ? level(3) : 255};
            break;
        case PHOTOMETRIC_PALETTE: {
            const std::uint32_t i = patternSample(layout, x, y, 0, 0);
            const std::uint32_t entries = 1u << layout.bits;
            const auto grey = static_cast<std::uint16_t>(i * 65535 / (entries - 1));
            pixel = {grey >> 8, static_cast<std::uint16_t>(i * 7919) >> 8,
                     static_cast<std::uint16_t>(~grey) >> 8, 255};
            break;
        }
        case PHOTOMETRIC_SEPARATED:
            for (int c = 0; c < 3; ++c)
                pixel[c] = (255 - level(3)) * (255 - level(c)) / 255;
            break;
        default:
            break;
    }
    // An unspecified extra sample is unassociated alpha; associated alpha's colour is held to it.
    const bool unassociated =
        layout.extra == EXTRASAMPLE_UNASSALPHA || layout.extra == EXTRASAMPLE_UNSPECIFIED;
    for (int c = 0; c < 3; ++c)
        pixel[c] = unassociated ? (pixel[c] * pixel[3] + 127) / 255 : std::min(pixel[c], pixel[3]);
    return pixel;
}

// The first pixel where the decoded image differs from the samples written, if any.
std::optional<std::string> firstMismatch(const QImage& image, const TiffLayout& layout) {
    if (image.size() != QSize(static_cast<int>(layout.width), static_cast<int>(layout.height)))
        return "a size of " + std::to_string(image.width()) + " x " +
               std::to_string(image.height());
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        const uchar* row = image.constScanLine(static_cast<int>(y));
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            const std::array<int, 4> want = expectedPixel(layout, x, y);
            const std::array<int, 4> got{row[4 * x], row[4 * x + 1], row[4 * x + 2],
                                         row[4 * x + 3]};
            if (got != want) {
                return "at " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                       std::to_string(got[0]) + " " + std::to_string(got[1]) + " " +
                       std::to_string(got[2]) + " " + std::to_string(got[3]) + " for " +
                       std::to_string(want[0]) + " " + std::to_string(want[1]) + " " +
                       std::to_string(want[2]) + " " + std::to_string(want[3]);
            }
        }
    }
    return std::nullopt;
}

// Every layout of samples our conversion reads, stripped and tiled, with edge strips and edge
// tiles (21 x 19 in strips of 4 rows or tiles of 16; 17 x 2 in one tile), samples interleaved
// and in planes apart, gives exactly the pixels its samples stand for. (libtiff's RGBA
// interface got every row but the first of a 16-bit grey edge tile wrong.)
TEST(TiffDecoderTest, DecodesEveryLayoutToThePixelsOfItsSamples) {
    struct Samples {
        const char* name;
        std::uint16_t photometric, samples, bits;
        std::optional<std::uint16_t> extra;
    };
    const Samples kinds[] = {
        {"grey1", PHOTOMETRIC_MINISBLACK, 1, 1, {}},
        {"grey2", PHOTOMETRIC_MINISBLACK, 1, 2, {}},
        {"grey4 white is zero", PHOTOMETRIC_MINISWHITE, 1, 4, {}},
        {"grey8", PHOTOMETRIC_MINISBLACK, 1, 8, {}},
        {"grey8 white is zero", PHOTOMETRIC_MINISWHITE, 1, 8, {}},
        {"grey16", PHOTOMETRIC_MINISBLACK, 1, 16, {}},
        {"grey16 white is zero", PHOTOMETRIC_MINISWHITE, 1, 16, {}},
        {"grey alpha8 unassociated", PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_UNASSALPHA},
        {"grey alpha16 unassociated", PHOTOMETRIC_MINISBLACK, 2, 16, EXTRASAMPLE_UNASSALPHA},
        {"grey alpha8 associated", PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_ASSOCALPHA},
        {"grey alpha16 associated", PHOTOMETRIC_MINISBLACK, 2, 16, EXTRASAMPLE_ASSOCALPHA},
        {"grey alpha8 unspecified", PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_UNSPECIFIED},
        {"grey alpha16 unspecified", PHOTOMETRIC_MINISBLACK, 2, 16, EXTRASAMPLE_UNSPECIFIED},
        {"palette1", PHOTOMETRIC_PALETTE, 1, 1, {}},
        {"palette2", PHOTOMETRIC_PALETTE, 1, 2, {}},
        {"palette4", PHOTOMETRIC_PALETTE, 1, 4, {}},
        {"palette8", PHOTOMETRIC_PALETTE, 1, 8, {}},
        {"rgb8", PHOTOMETRIC_RGB, 3, 8, {}},
        {"rgb16", PHOTOMETRIC_RGB, 3, 16, {}},
        {"rgba8 associated", PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_ASSOCALPHA},
        {"rgba8 unassociated", PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_UNASSALPHA},
        {"rgba16 associated", PHOTOMETRIC_RGB, 4, 16, EXTRASAMPLE_ASSOCALPHA},
        {"rgba16 unassociated", PHOTOMETRIC_RGB, 4, 16, EXTRASAMPLE_UNASSALPHA},
        {"rgba8 unspecified", PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_UNSPECIFIED},
        {"rgba16 unspecified", PHOTOMETRIC_RGB, 4, 16, EXTRASAMPLE_UNSPECIFIED},
        {"cmyk8", PHOTOMETRIC_SEPARATED, 4, 8, {}},
        {"cmyk16", PHOTOMETRIC_SEPARATED, 4, 16, {}},
    };
    struct Shape {
        const char* name;
        std::uint32_t width, height, tile, rowsPerStrip;
    };
    const Shape shapes[] = {
        {"strips with an edge strip", 21, 19, 0, 4},
        {"tiles with edge tiles", 21, 19, 16, 0},
        {"one edge tile", 17, 2, 16, 0},
    };
    for (const Samples& kind : kinds) {
        for (const Shape& shape : shapes) {
            for (const std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
                if (planar == PLANARCONFIG_SEPARATE && kind.samples == 1)
                    continue;
                for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
                    const TiffLayout layout{.width = shape.width,
                                            .height = shape.height,
                                            .samples = kind.samples,
                                            .bits = kind.bits,
                                            .photometric = kind.photometric,
                                            .extra = kind.extra,
                                            .compression = compression,
                                            .tile = shape.tile,
                                            .rowsPerStrip = shape.rowsPerStrip,
                                            .planar = planar};
                    SCOPED_TRACE(std::string(kind.name) + ", " + shape.name +
                                 (planar == PLANARCONFIG_SEPARATE ? ", planes apart" : "") +
                                 (compression == COMPRESSION_LZW ? ", LZW" : ""));
                    const QByteArray bytes = writeTiff(layout);
                    ASSERT_FALSE(bytes.isEmpty());
                    const IOResult<TiffImage> decoded = decodeTiff(bytes, {});
                    ASSERT_TRUE(decoded.ok());
                    const std::optional<std::string> mismatch =
                        firstMismatch(decoded.value().image, layout);
                    EXPECT_FALSE(mismatch.has_value()) << *mismatch;
                }
            }
        }
    }
}

// Floating-point samples of 16, 24 and 32 bits, grey and RGB, with and without alpha,
// interleaved and in planes apart, in strips and tiles, with and without the floating-point
// predictor, give the pixels of the 16-bit levels nearest their values (clamped to 0...1, NaN
// as 0), and import in the 16-bit mode of their colours.
TEST(TiffDecoderTest, DecodesFloatingPointSamplesAsTheirNearest16BitLevels) {
    struct Kind {
        const char* name;
        std::uint16_t photometric, samples;
        std::optional<std::uint16_t> extra;
        ColorMode mode;
    };
    const Kind kinds[] = {
        {"grey", PHOTOMETRIC_MINISBLACK, 1, {}, ColorMode::grayscale16},
        {"grey white is zero", PHOTOMETRIC_MINISWHITE, 1, {}, ColorMode::grayscale16},
        {"grey alpha unassociated", PHOTOMETRIC_MINISBLACK, 2, EXTRASAMPLE_UNASSALPHA,
         ColorMode::grayscale16},
        {"rgb", PHOTOMETRIC_RGB, 3, {}, ColorMode::rgb16},
        {"rgba associated", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_ASSOCALPHA, ColorMode::rgb16},
        {"rgba unspecified", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNSPECIFIED, ColorMode::rgb16},
    };
    struct Coding {
        const char* name;
        std::uint32_t tile;
        std::uint16_t planar, compression, predictor;
        bool bigEndian;
    };
    const Coding codings[] = {
        {"strips", 0, PLANARCONFIG_CONTIG, COMPRESSION_NONE, PREDICTOR_NONE, false},
        {"strips, big-endian", 0, PLANARCONFIG_CONTIG, COMPRESSION_NONE, PREDICTOR_NONE, true},
        {"tiles, planes apart", 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, PREDICTOR_NONE, false},
        {"strips, planes apart, LZW with the floating-point predictor", 0, PLANARCONFIG_SEPARATE,
         COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT, false},
        {"tiles, deflated with the floating-point predictor", 16, PLANARCONFIG_CONTIG,
         COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, false},
    };
    for (const std::uint16_t bits : {16, 24, 32}) {
        for (const Kind& kind : kinds) {
            for (const Coding& coding : codings) {
                if (coding.planar == PLANARCONFIG_SEPARATE && kind.samples == 1)
                    continue;
                const TiffLayout layout{.samples = kind.samples,
                                        .bits = bits,
                                        .photometric = kind.photometric,
                                        .extra = kind.extra,
                                        .compression = coding.compression,
                                        .tile = coding.tile,
                                        .planar = coding.planar,
                                        .sampleFormat = SAMPLEFORMAT_IEEEFP,
                                        .predictor = coding.predictor,
                                        .bigEndian = coding.bigEndian};
                SCOPED_TRACE(std::to_string(bits) + "-bit float " + kind.name + ", " + coding.name);
                const QByteArray bytes = writeTiff(layout);
                ASSERT_FALSE(bytes.isEmpty());
                const IOResult<DecodedImage> decoded = decodeImageData(bytes);
                ASSERT_TRUE(decoded.ok());
                EXPECT_EQ(decoded->colorMode, kind.mode);
                const std::optional<std::string> mismatch = firstMismatch(decoded->drawing, layout);
                EXPECT_FALSE(mismatch.has_value()) << *mismatch;
            }
        }
    }
}

// A BigTIFF is read through the same strips and tiles as a classic TIFF, to the pixels of its
// samples, and imports as the classic file of the same samples does, colour mode included.
TEST(TiffDecoderTest, ReadsBigTiffAsTheClassicFileOfTheSameSamples) {
    const struct {
        const char* name;
        TiffLayout layout;
    } cases[] = {
        {"rgb8 in strips", {.big = true}},
        {"grey16 in strips, deflated",
         {.samples = 1,
          .bits = 16,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .compression = COMPRESSION_ADOBE_DEFLATE,
          .big = true}},
        {"rgba8 in tiles, LZW",
         {.width = 40,
          .height = 36,
          .samples = 4,
          .extra = EXTRASAMPLE_UNASSALPHA,
          .compression = COMPRESSION_LZW,
          .tile = 16,
          .big = true}},
        {"rgb16 in tiles, planes apart",
         {.bits = 16, .tile = 16, .planar = PLANARCONFIG_SEPARATE, .big = true}},
        {"rgb8 in many bands",
         {.width = 512,
          .height = 1024,
          .compression = COMPRESSION_LZW,
          .rowsPerStrip = 2,
          .big = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = writeTiff(c.layout);
        ASSERT_TRUE(bytes.startsWith(QByteArrayView("II+\0", 4)));
        const IOResult<TiffImage> decoded = decodeTiff(bytes, {});
        ASSERT_TRUE(decoded.ok());
        const std::optional<std::string> mismatch = firstMismatch(decoded.value().image, c.layout);
        EXPECT_FALSE(mismatch.has_value()) << *mismatch;
        TiffLayout classic = c.layout;
        classic.big = false;
        const IOResult<DecodedImage> imported = decodeImageData(bytes);
        const IOResult<DecodedImage> classicImported = decodeImageData(writeTiff(classic));
        ASSERT_TRUE(imported.ok());
        ASSERT_TRUE(classicImported.ok());
        EXPECT_EQ(imported->colorMode, classicImported->colorMode);
        EXPECT_EQ(imported->drawing, classicImported->drawing);
    }
}

// Where libtiff's RGBA interface reads the samples (here signed ones, read as unsigned), alpha
// is taken as our conversion takes it: associated alpha's colour held to it, an unspecified
// extra sample unassociated alpha.
TEST(TiffDecoderTest, ReadsAlphaAsOurConversionDoesWhereLibtiffReadsTheSamples) {
    struct Kind {
        const char* name;
        std::uint16_t photometric, samples, extra;
    };
    const Kind kinds[] = {
        {"rgba8 associated", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_ASSOCALPHA},
        {"rgba8 unspecified", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNSPECIFIED},
        {"grey alpha8 associated", PHOTOMETRIC_MINISBLACK, 2, EXTRASAMPLE_ASSOCALPHA},
        {"grey alpha8 unspecified", PHOTOMETRIC_MINISBLACK, 2, EXTRASAMPLE_UNSPECIFIED},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const TiffLayout layout{.samples = kind.samples,
                                .photometric = kind.photometric,
                                .extra = kind.extra,
                                .sampleFormat = SAMPLEFORMAT_INT};
        const IOResult<TiffImage> decoded = decodeTiff(writeTiff(layout), {});
        ASSERT_TRUE(decoded.ok());
        const std::optional<std::string> mismatch = firstMismatch(decoded.value().image, layout);
        EXPECT_FALSE(mismatch.has_value()) << *mismatch;
    }
}

// Grey samples with alpha arrive premultiplied, whichever the alpha's kind, associated grey
// held to its alpha. (Qt's reader dropped their alpha.)
TEST(TiffDecoderTest, PremultipliesGreyWithAlpha) {
    for (const std::uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
        SCOPED_TRACE(kind);
        const TiffLayout layout{.samples = 2, .photometric = PHOTOMETRIC_MINISBLACK, .extra = kind};
        const IOResult<TiffImage> decoded = decodeTiff(writeTiff(layout), {});
        ASSERT_TRUE(decoded.ok());
        QImage expected(static_cast<int>(layout.width), static_cast<int>(layout.height),
                        kind == EXTRASAMPLE_UNASSALPHA ? QImage::Format_RGBA8888
                                                       : QImage::Format_RGBA8888_Premultiplied);
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            for (std::uint32_t x = 0; x < layout.width; ++x) {
                const auto grey = static_cast<uchar>(patternSample(layout, x, y, 0, 0));
                const auto alpha = static_cast<uchar>(patternSample(layout, x, y, 1, 0));
                uchar* pixel = expected.scanLine(static_cast<int>(y)) + 4 * x;
                pixel[0] = pixel[1] = pixel[2] =
                    kind == EXTRASAMPLE_UNASSALPHA ? grey : std::min(grey, alpha);
                pixel[3] = alpha;
            }
        }
        const Difference d = difference(
            decoded.value().image, expected.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        EXPECT_EQ(d.most, 0) << "at " << d.x << ", " << d.y;
    }
}

// The orientation tag turns the image upright: a wide image stored for orientations 5...8
// arrives tall.
TEST(TiffDecoderTest, TurnsTheImageByItsOrientation) {
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const IOResult<TiffImage> decoded =
            decodeTiff(writeTiff({.width = 5, .height = 3, .orientation = orientation}), {});
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value().image.size(), orientation >= 5 ? QSize(3, 5) : QSize(5, 3));
    }
}

// An embedded profile Qt parses becomes the image's colour space.
TEST(TiffDecoderTest, TakesTheColourSpaceOfItsProfile) {
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    ASSERT_FALSE(profile.isEmpty());
    const IOResult<TiffImage> decoded = decodeTiff(writeTiff({.iccProfile = profile}), {});
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    const IOResult<TiffImage> plain = decodeTiff(writeTiff({}), {});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain.value().image.colorSpace().isValid());
}

// --- Files laid out by hand: the directory first, the samples after it, so that cutting the
// file cuts the samples.

void putLittle(QByteArray& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>(value >> (8 * i) & 0xFF));
}

struct Field {
    std::uint16_t tag, type;
    std::vector<std::uint32_t> values;
};

constexpr std::uint16_t kShort = 3, kLong = 4;
constexpr std::uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324,
                        kTileByteCounts = 325;

// A little-endian TIFF: fields (the offsets field's values are set to where blocks lie, the
// byte counts field, when its values are empty, to the blocks' sizes), then the blocks.
QByteArray layOut(std::vector<Field> fields, const std::vector<QByteArray>& blocks) {
    const auto count = static_cast<std::uint32_t>(fields.size());
    const std::uint32_t valuesAt = 8 + 2 + 12 * count + 4;
    std::uint32_t outOfLine = 0;
    for (Field& field : fields) {
        if (field.tag == kStripByteCounts || field.tag == kTileByteCounts) {
            if (field.values.empty()) {
                for (const QByteArray& block : blocks)
                    field.values.push_back(static_cast<std::uint32_t>(block.size()));
            }
        }
        if (field.tag == kStripOffsets || field.tag == kTileOffsets)
            field.values.assign(blocks.size(), 0);
        const std::uint32_t size = (field.type == kShort ? 2 : 4) * field.values.size();
        if (size > 4)
            outOfLine += size;
    }
    std::uint32_t dataAt = valuesAt + outOfLine;
    for (Field& field : fields) {
        if (field.tag != kStripOffsets && field.tag != kTileOffsets)
            continue;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            field.values[i] = dataAt;
            dataAt += static_cast<std::uint32_t>(blocks[i].size());
        }
    }
    QByteArray bytes("II*\0", 4);
    putLittle(bytes, 8, 4);
    putLittle(bytes, count, 2);
    QByteArray values;
    for (const Field& field : fields) {
        const int size = field.type == kShort ? 2 : 4;
        putLittle(bytes, field.tag, 2);
        putLittle(bytes, field.type, 2);
        putLittle(bytes, field.values.size(), 4);
        QByteArray data;
        for (std::uint32_t value : field.values)
            putLittle(data, value, size);
        if (data.size() > 4) {
            putLittle(bytes, valuesAt + values.size(), 4);
            values += data;
        } else {
            bytes += data.leftJustified(4, '\0');
        }
    }
    putLittle(bytes, 0, 4);
    bytes += values;
    for (const QByteArray& block : blocks)
        bytes += block;
    return bytes;
}

// The coded strips or tiles of a file libtiff wrote, as they are stored.
std::vector<QByteArray> rawBlocks(const QByteArray& file) {
    const QTemporaryDir dir;
    const QString path = dir.filePath("raw.tif");
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(file);
    }
    std::vector<QByteArray> blocks;
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tiff)
        return blocks;
    const std::uint32_t count =
        TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t i = 0; i < count; ++i) {
        QByteArray block(static_cast<qsizetype>(TIFFGetStrileByteCount(tiff, i)), '\0');
        const tmsize_t got = TIFFIsTiled(tiff)
                                 ? TIFFReadRawTile(tiff, i, block.data(), block.size())
                                 : TIFFReadRawStrip(tiff, i, block.data(), block.size());
        block.resize(std::max<tmsize_t>(got, 0));
        blocks.push_back(block);
    }
    TIFFClose(tiff);
    return blocks;
}

// The fields of a file of layout's shape and samples, but for where its blocks are.
std::vector<Field> fieldsOf(const TiffLayout& layout) {
    std::vector<Field> fields = {
        {256, kLong, {layout.width}},
        {257, kLong, {layout.height}},
        {258, kShort, std::vector<std::uint32_t>(layout.samples, layout.bits)},
        {259, kShort, {layout.compression}},
        {262, kShort, {layout.photometric}},
        {layout.tile ? kTileOffsets : kStripOffsets, kLong, {}},
        {277, kShort, {layout.samples}},
    };
    if (layout.tile) {
        fields.push_back({322, kLong, {layout.tile}});
        fields.push_back({323, kLong, {layout.tile}});
        fields.push_back({kTileByteCounts, kLong, {}});
    } else {
        fields.push_back({278, kLong, {layout.rowsPerStrip}});
        fields.push_back({kStripByteCounts, kLong, {}});
    }
    if (layout.predictor != PREDICTOR_NONE)
        fields.push_back({317, kShort, {layout.predictor}});
    if (layout.sampleFormat != SAMPLEFORMAT_UINT)
        fields.push_back(
            {339, kShort, std::vector<std::uint32_t>(layout.samples, layout.sampleFormat)});
    std::sort(fields.begin(), fields.end(),
              [](const Field& a, const Field& b) { return a.tag < b.tag; });
    return fields;
}

QByteArray directoryFirst(const TiffLayout& layout) {
    return layOut(fieldsOf(layout), rawBlocks(writeTiff(layout)));
}

// The file with each block's coded data cut to its first half, the byte counts saying so.
QByteArray blocksHalved(const TiffLayout& layout) {
    std::vector<QByteArray> blocks = rawBlocks(writeTiff(layout));
    for (QByteArray& block : blocks)
        block.truncate(block.size() / 2);
    return layOut(fieldsOf(layout), blocks);
}

const TiffLayout kRgb{.width = 16, .height = 16};
const TiffLayout kRgbLzw{.width = 16, .height = 16, .compression = COMPRESSION_LZW};
const TiffLayout kRgbTiled{.width = 32, .height = 32, .compression = COMPRESSION_LZW, .tile = 16};
const TiffLayout kBilevelG4{.width = 64,
                            .height = 64,
                            .samples = 1,
                            .bits = 1,
                            .photometric = PHOTOMETRIC_MINISWHITE,
                            .compression = COMPRESSION_CCITTFAX4,
                            .rowsPerStrip = 32};
const TiffLayout kGreyFloat{.width = 16,
                            .height = 16,
                            .samples = 1,
                            .bits = 32,
                            .photometric = PHOTOMETRIC_MINISBLACK,
                            .sampleFormat = SAMPLEFORMAT_IEEEFP};
const TiffLayout kRgbHalfLzw{.width = 16,
                             .height = 16,
                             .bits = 16,
                             .compression = COMPRESSION_LZW,
                             .sampleFormat = SAMPLEFORMAT_IEEEFP,
                             .predictor = PREDICTOR_FLOATINGPOINT};
const TiffLayout kRgbJpeg{.width = 32,
                          .height = 32,
                          .photometric = PHOTOMETRIC_YCBCR,
                          .compression = COMPRESSION_JPEG,
                          .rowsPerStrip = 16};

// Image data that stops before the image does is refused as such, whether the file ends
// inside a strip or tile or a block's coded data ends before its samples; the same files
// whole decode.
TEST(TiffDecoderTest, RefusesImageDataThatEndsEarly) {
    const QByteArray rgb = directoryFirst(kRgb);
    const QByteArray lzw = directoryFirst(kRgbLzw);
    const QByteArray tiled = directoryFirst(kRgbTiled);
    // libtiff writes a BigTIFF's directory after its strips.
    const QByteArray big = writeTiff({.width = 16, .height = 16, .big = true});
    const struct {
        const char* name;
        QByteArray file;
        std::optional<LoadFailureReason> failure;
    } cases[] = {
        {"uncompressed, whole", rgb, {}},
        {"uncompressed, cut in its last strip", rgb.left(rgb.size() - 100),
         LoadFailureReason::truncatedImage},
        {"LZW, whole", lzw, {}},
        {"LZW, cut in its middle", lzw.left(lzw.size() / 2), LoadFailureReason::truncatedImage},
        {"tiled, whole", tiled, {}},
        {"tiled, its last tile missing",
         tiled.left(tiled.size() - rawBlocks(writeTiff(kRgbTiled)).back().size()),
         LoadFailureReason::truncatedImage},
        {"LZW, every strip's code cut", blocksHalved(kRgbLzw), LoadFailureReason::truncatedImage},
        {"G4, whole", directoryFirst(kBilevelG4), {}},
        {"G4, every strip's code cut", blocksHalved(kBilevelG4), LoadFailureReason::truncatedImage},
        {"JPEG, whole", directoryFirst(kRgbJpeg), {}},
        {"JPEG, every strip's code cut", blocksHalved(kRgbJpeg), LoadFailureReason::truncatedImage},
        {"32-bit float, whole", directoryFirst(kGreyFloat), {}},
        {"32-bit float, cut in its last strip", directoryFirst(kGreyFloat).chopped(100),
         LoadFailureReason::truncatedImage},
        {"16-bit float LZW with the predictor, whole", directoryFirst(kRgbHalfLzw), {}},
        {"16-bit float LZW with the predictor, every strip's code cut", blocksHalved(kRgbHalfLzw),
         LoadFailureReason::truncatedImage},
        {"BigTIFF, whole", big, {}},
        {"BigTIFF, cut where its directory begins",
         big.left(qFromLittleEndian<qint64>(big.constData() + 8)),
         LoadFailureReason::truncatedImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IOResult<TiffImage> decoded = decodeTiff(c.file, {});
        ASSERT_EQ(decoded.ok(), !c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(decoded.failureReason(), c.failure);
        }
    }
}

// An image of many strips or tiles is decoded in bands, each through a handle of its own, to
// the same pixels as Qt's reader and as on one thread; data cut in every band is refused.
TEST(TiffDecoderTest, DecodesInBandsToTheSamePixelsOnAnyNumberOfThreads) {
    const TiffLayout striped{.width = 512,
                             .height = 1024,
                             .samples = 4,
                             .extra = EXTRASAMPLE_UNASSALPHA,
                             .compression = COMPRESSION_LZW,
                             .rowsPerStrip = 2};
    TiffLayout tiled = striped;
    tiled.tile = 16;
    for (const TiffLayout& layout : {striped, tiled}) {
        SCOPED_TRACE(layout.tile ? "tiled" : "striped");
        const QByteArray bytes = writeTiff(layout);
        const IOResult<TiffImage> decoded = decodeTiff(bytes, {});
        ASSERT_TRUE(decoded.ok());
        const Difference d = difference(decoded.value().image, readWithQt(bytes));
        EXPECT_EQ(d.most, 0) << "at " << d.x << ", " << d.y;
        {
            const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
            const IOResult<TiffImage> alone = decodeTiff(bytes, {});
            ASSERT_TRUE(alone.ok());
            EXPECT_EQ(alone.value().image, decoded.value().image);
        }
        const IOResult<TiffImage> cut = decodeTiff(blocksHalved(layout), {});
        ASSERT_FALSE(cut.ok());
        EXPECT_EQ(cut.failureReason(), LoadFailureReason::truncatedImage);
    }
}

// Damage that is not an early end, and samples the RGBA interface cannot read, are no image.
TEST(TiffDecoderTest, RefusesMalformedFilesAndSamplesItCannotRead) {
    std::vector<QByteArray> garbled = rawBlocks(writeTiff(kRgbLzw));
    for (QByteArray& block : garbled)
        block.fill('\xff');
    const struct {
        const char* name;
        QByteArray file;
        LoadFailureReason failure;
    } cases[] = {
        {"no TIFF", QByteArray("II*\0", 4) + QByteArray(100, '\0'), LoadFailureReason::notAnImage},
        {"header only", QByteArray("MM\0*", 4), LoadFailureReason::notAnImage},
        {"LZW codes that mean nothing", layOut(fieldsOf(kRgbLzw), garbled),
         LoadFailureReason::notAnImage},
        {"64-bit floating-point samples",
         [] {
             std::vector<Field> fields = fieldsOf({.width = 4, .height = 4, .bits = 64});
             fields.push_back({339, kShort, {3, 3, 3}});  // SampleFormat: IEEE floating point
             std::sort(fields.begin(), fields.end(),
                       [](const Field& a, const Field& b) { return a.tag < b.tag; });
             return layOut(fields, {QByteArray(4 * 4 * 24, '\0')});
         }(),
         LoadFailureReason::notAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IOResult<TiffImage> decoded = decodeTiff(c.file, {});
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), c.failure);
    }
}

// Sides beyond the limits, or a raster beyond the decoded bytes allowed, are too large; a
// strip larger than the decoded bytes allowed (and than the least cap of 1 MiB) is refused
// rather than allocated, even where the raster fits: 226 samples a pixel make the strip 57
// times the raster.
TEST(TiffDecoderTest, HoldsTheImageAndLibtiffsAllocationsToTheLimits) {
    const QByteArray rgb = writeTiff(kRgb);
    EXPECT_EQ(decodeTiff(rgb, {.maxSide = 15}).failureReason(), LoadFailureReason::tooLarge);
    EXPECT_EQ(decodeTiff(rgb, {.maxDecodedBytes = 16 * 16 * 4 - 1}).failureReason(),
              LoadFailureReason::tooLarge);
    EXPECT_TRUE(decodeTiff(rgb, {.maxSide = 16, .maxDecodedBytes = 16 * 16 * 4}).ok());

    const TiffLayout manySamples{.width = 128,
                                 .height = 128,
                                 .samples = 226,
                                 .photometric = PHOTOMETRIC_MINISBLACK,
                                 .compression = COMPRESSION_LZW,
                                 .rowsPerStrip = 128};
    const QByteArray wide = writeTiff(manySamples);
    EXPECT_TRUE(decodeTiff(wide, {}).ok());
    const IOResult<TiffImage> capped = decodeTiff(wide, {.maxDecodedBytes = 128 * 128 * 4 * 8});
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.failureReason(), LoadFailureReason::notAnImage);
}

using gpu::testing::AddressSpaceRoom;

// An LZW file of 16 bytes of data declaring side x side pixels of samples 8-bit samples, in
// one strip, or in tiles of tile x tile pixels; extra fields are added to its directory.
QByteArray hostileLzw(std::uint32_t side, std::uint32_t tile, Field samples,
                      std::vector<Field> extra = {}) {
    std::vector<Field> fields = {
        {256, kLong, {side}},
        {257, kLong, {side}},
        {258, kShort, {8}},
        {259, kShort, {COMPRESSION_LZW}},
        {262, kShort, {PHOTOMETRIC_MINISBLACK}},
        samples,
    };
    if (tile) {
        fields.push_back({322, kLong, {tile}});
        fields.push_back({323, kLong, {tile}});
        fields.push_back({kTileOffsets, kLong, {}});
        fields.push_back({kTileByteCounts, kLong, {}});
    } else {
        fields.push_back({kStripOffsets, kLong, {}});
        fields.push_back({278, kLong, {side}});
        fields.push_back({kStripByteCounts, kLong, {}});
    }
    fields.insert(fields.end(), extra.begin(), extra.end());
    std::stable_sort(fields.begin(), fields.end(),
                     [](const Field& a, const Field& b) { return a.tag < b.tag; });
    // Real LZW codes that stop early: a decoder given room for the samples reads them until the
    // data ends, and refuses the file as cut, not as damaged.
    const QByteArray codes = rawBlocks(writeTiff({.width = 64,
                                                  .height = 64,
                                                  .samples = 1,
                                                  .photometric = PHOTOMETRIC_MINISBLACK,
                                                  .compression = COMPRESSION_LZW,
                                                  .rowsPerStrip = 64}))
                                 .front()
                                 .left(16);
    return layOut(fields, {codes});
}

// Tiny files whose strip or tile would take hundreds of megabytes are refused within a few
// hundred megabytes of address space, and as no image: the samples' claim, or libtiff's cap
// on one allocation where the claim is small and the tile is not (a 16 x 16 image in one
// tile of 4096 x 4096 pixels of 4 samples, 64 MiB, which without the cap would be allocated
// and found cut).
TEST(TiffDecoderTest, RefusesTinyFilesWhoseStripsWouldTakeHundredsOfMegabytes) {
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"2048 square of 226 samples", hostileLzw(2048, 0, {277, kShort, {226}})},
        {"2048 square of 226 samples as a LONG", hostileLzw(2048, 0, {277, kLong, {226}})},
        {"2048 square of 226 samples beside an entry of no known type",
         hostileLzw(2048, 0, {277, kShort, {226}}, {{277, 0x5354, {1}}})},
        {"16 square in a tile of 4096 square of 4 samples",
         hostileLzw(16, 4096, {277, kShort, {4}})},
    };
    for (const auto& c : cases)
        ASSERT_LT(c.file.size(), 300) << c.name;
    ASSERT_TRUE(decodeTiff(writeTiff(kRgbLzw), {}).ok());
    const AddressSpaceRoom room(std::size_t{384} << 20);
    EXPECT_TRUE(decodeTiff(writeTiff(kRgbLzw), {}).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IOResult<TiffImage> decoded = decodeTiff(c.file, {});
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), LoadFailureReason::notAnImage);
    }
}

// 16-bit CMYK opens as 8-bit CMYK does, its samples rounded to 8 bits first, through the
// import as a whole too.
TEST(TiffDecoderTest, OpensSixteenBitCmykAsEightBitCmyk) {
    const TiffLayout deep{.samples = 4, .bits = 16, .photometric = PHOTOMETRIC_SEPARATED};
    const IOResult<DecodedImage> decoded = decodeImageData(writeTiff(deep));
    ASSERT_TRUE(decoded.ok());
    // The 8-bit file of the same inks, laid out by hand.
    QByteArray inks;
    for (std::uint32_t y = 0; y < deep.height; ++y) {
        for (std::uint32_t x = 0; x < deep.width; ++x) {
            for (int c = 0; c < 4; ++c)
                inks.append(
                    static_cast<char>((patternSample(deep, x, y, c, 0) * 255 + 32767) / 65535));
        }
    }
    std::vector<Field> fields = fieldsOf({.width = deep.width,
                                          .height = deep.height,
                                          .samples = 4,
                                          .photometric = PHOTOMETRIC_SEPARATED,
                                          .rowsPerStrip = deep.height});
    const IOResult<DecodedImage> shallow = decodeImageData(layOut(fields, {inks}));
    ASSERT_TRUE(shallow.ok());
    EXPECT_EQ(decoded->drawing, shallow->drawing);
    const std::optional<std::string> mismatch = firstMismatch(decoded->drawing, deep);
    EXPECT_FALSE(mismatch.has_value()) << *mismatch;
}

// Samples our conversion does not take go through libtiff's RGBA interface; there too edge
// tiles decode as the same samples do in strips.
TEST(TiffDecoderTest, EdgeTilesOfSamplesLeftToLibtiffDecodeAsStripsDo) {
    const TiffLayout stripped{.photometric = PHOTOMETRIC_CIELAB, .rowsPerStrip = 4};
    TiffLayout tiled = stripped;
    tiled.tile = 16;
    const IOResult<TiffImage> fromStrips = decodeTiff(writeTiff(stripped), {});
    const IOResult<TiffImage> fromTiles = decodeTiff(writeTiff(tiled), {});
    ASSERT_TRUE(fromStrips.ok());
    ASSERT_TRUE(fromTiles.ok());
    const Difference d = difference(fromTiles.value().image, fromStrips.value().image);
    EXPECT_EQ(d.most, 0) << "at " << d.x << ", " << d.y;
}

// A blank page of fax codes, A4 at 1200 dpi wide (9920 pixels), opens white: its codes spend
// about a bit a row, far less than a byte for every 65536 pixels. The whole page's claim
// (14032 rows in under 2 KB) holds too.
TEST(TiffDecoderTest, OpensABlankFaxPageWiderThan8192Pixels) {
    const auto blankPage = [](std::uint32_t height, std::uint16_t compression) {
        const QTemporaryDir dir;
        const QString path = dir.filePath("fax.tif");
        TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
        if (!tiff)
            return QByteArray();
        constexpr std::uint32_t kWidth = 9920;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        const std::vector<std::uint8_t> white(kWidth / 8, 0);
        for (std::uint32_t y = 0; y < height; ++y)
            TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(white.data()), y, 0);
        TIFFClose(tiff);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray page = blankPage(14032, COMPRESSION_CCITTFAX4);
    ASSERT_LT(page.size(), 2500);
    EXPECT_FALSE(tiffClaim(page).refusal.has_value());
    for (const std::uint16_t compression : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3}) {
        SCOPED_TRACE(compression);
        const QByteArray strip = blankPage(512, compression);
        const IOResult<DecodedImage> decoded = decodeImageData(strip);
        ASSERT_TRUE(decoded.ok());
        ASSERT_EQ(decoded->width, 9920);
        ASSERT_EQ(decoded->height, 512);
        EXPECT_EQ(decoded->drawing.pixel(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(decoded->drawing.pixel(9919, 511), 0xFFFFFFFFu);
    }
}

// A file whose width and height occur twice, 8000 the first time and 10 after, is the
// 8000 x 8000 image libtiff reads, and is refused by its claim before the 256 MB its pixels
// would take are reserved.
TEST(TiffDecoderTest, RefusesATagThatOccursTwiceByItsFirstValueBeforeAllocating) {
    std::vector<Field> fields = fieldsOf(kRgbLzw);
    fields.front().values = {8000};
    fields[1].values = {8000};
    fields.push_back({256, kLong, {16}});
    fields.push_back({257, kLong, {16}});
    const QByteArray twice = layOut(fields, rawBlocks(writeTiff(kRgbLzw)));
    ASSERT_LT(twice.size(), 1000);
    const AddressSpaceRoom room(std::size_t{192} << 20);
    const IOResult<TiffImage> decoded = decodeTiff(twice, {});
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.failureReason(), LoadFailureReason::notAnImage);
}

}  // namespace
}  // namespace velvik::fileio::tiff_decoder_test
