#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ColourFixtures.h"
#include "FileioTestUtil.h"
#include "FormatFiles.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// Straight sRGB colour of the decoded pixel at (x, y).
QColor pixelAt(const DecodedImage& image, int x, int y) {
    return QColor::fromRgba(image.drawing.pixel(x, y));
}

// Largest component difference between two colours.
int colourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// Print workflows write CMYK with the press's profile; ink mixes on the profile's grid.
const std::vector<Inks> kInkMixes = {
    {0, 0, 0, 0}, {204, 0, 0, 0}, {0, 153, 51, 0}, {51, 102, 0, 102}, {102, 51, 204, 51}};

// The conversion Qt (and the import without a profile) uses: inverted CMYK, no profile.
QColor plainCmyk(const Inks& inks) {
    const auto channel = [&](int ink) { return (255 - ink) * (255 - inks[3]) / 255; };
    return QColor(channel(inks[0]), channel(inks[1]), channel(inks[2]));
}

TEST(ImageColourTest, CmykJpegIsConvertedThroughItsEmbeddedProfile) {
    const IOResult<DecodedImage> decoded = decodeImageData(cmykJpeg(kInkMixes, cmykProfile()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->colorMode, ColorMode::rgb8);
    ASSERT_EQ(decoded->width, 16 * static_cast<int>(kInkMixes.size()));
    for (std::size_t i = 0; i < kInkMixes.size(); ++i) {
        const QColor got = pixelAt(*decoded, 16 * static_cast<int>(i) + 8, 8);
        EXPECT_LE(colourDistance(got, inkColour(kInkMixes[i])), 2)
            << "mix " << i << ": got " << got.name().toStdString() << ", want "
            << inkColour(kInkMixes[i]).name().toStdString();
        EXPECT_EQ(got.alpha(), 255);
    }
    // The profile matters here: the plain conversion is far off for the cyan mix.
    EXPECT_GT(colourDistance(inkColour(kInkMixes[1]), plainCmyk(kInkMixes[1])), 20);
}

TEST(ImageColourTest, CmykJpegWithoutProfileKeepsThePlainConversion) {
    const IOResult<DecodedImage> decoded = decodeImageData(cmykJpeg(kInkMixes, {}));
    ASSERT_TRUE(decoded.ok());
    for (std::size_t i = 0; i < kInkMixes.size(); ++i) {
        EXPECT_LE(colourDistance(pixelAt(*decoded, 16 * static_cast<int>(i) + 8, 8),
                                 plainCmyk(kInkMixes[i])),
                  2)
            << "mix " << i;
    }
}

// Flat 8 x 8 blocks of these colours survive JPEG and WebP compression nearly unchanged.
const QList<QRgb> kBlockColours = {qRgb(200, 90, 30),   qRgb(10, 128, 250), qRgb(3, 20, 60),
                                   qRgb(255, 255, 255), qRgb(0, 0, 0),      qRgb(120, 200, 40)};

QImage colourBlocks(int columns = 3, int rows = 2) {
    QImage image(8 * columns, 8 * rows, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, kBlockColours[(y / 8 * columns + x / 8) % kBlockColours.size()]);
    }
    return image;
}

struct ProfileCase {
    const char* name;
    std::function<QByteArray(const QByteArray& profile)> file;
    int tolerance;
};

// Profiles Qt's parser rejects are applied through Little CMS, in every container.
class RejectedProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(RejectedProfileTest, IsAppliedThroughLittleCms) {
    const QByteArray profile = swappedRgbProfile();
    ASSERT_FALSE(profile.isEmpty());
    ASSERT_FALSE(QColorSpace::fromIccProfile(profile).isValid()) << "Qt now reads the profile";
    const IOResult<DecodedImage> decoded = decodeImageData(GetParam().file(profile));
    ASSERT_TRUE(decoded.ok());
    for (int block = 0; block < 6; ++block) {
        const QColor stored(kBlockColours[block]);
        const QColor got = pixelAt(*decoded, block % 3 * 8 + 4, block / 3 * 8 + 4);
        EXPECT_LE(colourDistance(got, QColor(stored.blue(), stored.green(), stored.red())),
                  GetParam().tolerance)
            << "block " << block << ": got " << got.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, RejectedProfileTest,
    ::testing::Values(ProfileCase{"png",
                                  [](const QByteArray& profile) {
                                      return withPngChunk(encodeWithQt(colourBlocks(), "png"),
                                                          "iCCP", iccpChunkData(profile));
                                  },
                                  1},
                      ProfileCase{"jpeg",
                                  [](const QByteArray& profile) {
                                      return withJpegProfile(
                                          encodeWithQt(colourBlocks(), "jpeg", 100), profile);
                                  },
                                  3},
                      ProfileCase{"webp",
                                  [](const QByteArray& profile) {
                                      return withWebpChunks(
                                          encodeWithQt(colourBlocks(), "webp", 100), 24, 16,
                                          profile, {});
                                  },
                                  2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageColourTest, AProfileNeitherCanReadLeavesThePixelsAsTheyAre) {
    const QByteArray png = withPngChunk(encodeWithQt(colourBlocks(), "png"), "iCCP",
                                        iccpChunkData(QByteArray(600, '\x42')));
    const IOResult<DecodedImage> decoded = decodeImageData(png);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(maxDifference(imageBytes(decoded->drawing, QImage::Format_RGBA8888),
                            imageBytes(colourBlocks(), QImage::Format_RGBA8888)),
              0);
}

// Big-endian 32-bit values as a chunk's data.
QByteArray bigEndianValues(std::initializer_list<std::uint32_t> values) {
    QByteArray data;
    for (std::uint32_t value : values) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(static_cast<char>((value >> shift) & 0xFF));
    }
    return data;
}

const QByteArray kSrgbChromaticities =
    bigEndianValues({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
const QByteArray kWideChromaticities =
    bigEndianValues({31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000});

// Dark greys, where a 2.2 power curve and sRGB's curve differ the most.
QImage shadowRamp() {
    QImage image(6, 1, QImage::Format_RGB32);
    const int greys[] = {0, 4, 10, 20, 40, 128};
    for (int x = 0; x < 6; ++x)
        image.setPixel(x, 0, qRgb(greys[x], greys[x], greys[x]));
    return image;
}

struct GammaCase {
    const char* name;
    std::uint32_t gamma;  // times 100000
    QByteArray chromaticities;
    bool srgb;  // taken as sRGB, pixels unchanged
};

class PngGammaTest : public ::testing::TestWithParam<GammaCase> {};

TEST_P(PngGammaTest, SrgbGammaAndPrimariesMeanSrgb) {
    const GammaCase& c = GetParam();
    QByteArray png = encodeWithQt(shadowRamp(), "png");
    if (!c.chromaticities.isEmpty())
        png = withPngChunk(png, "cHRM", c.chromaticities);
    png = withPngChunk(png, "gAMA", bigEndianValues({c.gamma}));
    const IOResult<DecodedImage> decoded = decodeImageData(png);
    ASSERT_TRUE(decoded.ok());
    const int difference = maxDifference(imageBytes(decoded->drawing, QImage::Format_RGBA8888),
                                         imageBytes(shadowRamp(), QImage::Format_RGBA8888));
    if (c.srgb)
        EXPECT_EQ(difference, 0);
    else
        EXPECT_GT(difference, 3) << "the file's own gamma or primaries were not applied";
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PngGammaTest,
    ::testing::Values(GammaCase{"gamma_2_2_srgb_primaries", 45455, kSrgbChromaticities, true},
                      GammaCase{"gamma_within_one_percent", 45100, kSrgbChromaticities, true},
                      GammaCase{"gamma_1_8", 55556, kSrgbChromaticities, false},
                      GammaCase{"gamma_2_2_wide_primaries", 45455, kWideChromaticities, false}),
    [](const auto& info) { return std::string(info.param.name); });

// How a PNG of every kind is shown by its gAMA and cHRM: none, or a gAMA near 1/2.2 without
// chromaticities or with sRGB's, is sRGB, its samples shown as they are (as browsers and
// libpng's own reader show them; ImageMagick writes every grey PNG so); a gAMA far from it is
// applied, converting to sRGB. Each kind goes through the reader that decodes it (the common
// PNG decoder for 8 and 16 bits, Qt's reader for palettes, fewer bits and interlacing).
struct RampKind {
    const char* name;
    int colourType;
    int depth;
    bool interlaced = false;
};

// One row of the greys 0, 5, ..., 255 (RGB: the grey in red and green, its opposite in blue),
// opaque, as a PNG of the kind.
constexpr int kRampSteps = 52;
int rampGrey(int x) {
    return 5 * x;
}

QByteArray rampPng(const RampKind& kind) {
    const int channels = kind.colourType == 2   ? 3
                         : kind.colourType == 4 ? 2
                         : kind.colourType == 6 ? 4
                                                : 1;
    std::vector<std::uint8_t> row;
    std::uint32_t bits = 0;
    int bitCount = 0;
    const auto sample = [&](int value) {  // value 0...255, stored at the kind's depth
        if (kind.depth == 16) {
            row.push_back(static_cast<std::uint8_t>(value));
            row.push_back(static_cast<std::uint8_t>(value));
        } else if (kind.depth == 8) {
            row.push_back(static_cast<std::uint8_t>(value));
        } else {
            bits = bits << kind.depth | static_cast<std::uint32_t>(value >> (8 - kind.depth));
            bitCount += kind.depth;
            if (bitCount == 8) {
                row.push_back(static_cast<std::uint8_t>(bits));
                bits = 0;
                bitCount = 0;
            }
        }
    };
    QByteArray palette;
    for (int x = 0; x < kRampSteps; ++x) {
        const int grey = rampGrey(x);
        if (kind.colourType == 3) {
            row.push_back(static_cast<std::uint8_t>(x));
            palette += QByteArray(3, static_cast<char>(grey));
            continue;
        }
        for (int c = 0; c < channels; ++c)
            sample(c == 3 || (c == 1 && channels == 2) ? 255 : c == 2 ? 255 - grey : grey);
    }
    if (bitCount > 0)
        row.push_back(static_cast<std::uint8_t>(bits << (8 - bitCount)));
    if (kind.interlaced) {
        // One row of grey: Adam7's passes 1, 2, 4 and 6 hold its columns from 0, 4, 2 and 1 on,
        // every 8th, 8th, 4th and 2nd.
        QByteArray raw;
        for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            raw.append('\0');
            for (int x = first; x < kRampSteps; x += step)
                raw.append(static_cast<char>(row[static_cast<std::size_t>(x)]));
        }
        return pngHeader(kRampSteps, 1, 8, 0, true) + pngChunk("IDAT", zlibCompressed(raw)) +
               pngChunk("IEND", {});
    }
    QByteArray png = makePng(kRampSteps, 1, kind.colourType, kind.depth, {row});
    if (kind.colourType == 3)
        png = withPngChunk(png, "PLTE", palette);
    return png;
}

// The grey of a sample under a file gamma (times 100000) in sRGB, to the nearest level.
int inSrgb(int value, std::uint32_t gamma) {
    const double linear = std::pow(value / 255.0, 100000.0 / gamma);
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255));
}

TEST(ImageColourTest, PngGammaOfEveryKindIsSrgbNearOneOver2Point2AndAppliedFarFromIt) {
    const RampKind kinds[] = {
        {"grey 8", 0, 8},
        {"grey 16", 0, 16},
        {"grey and alpha 8", 4, 8},
        {"grey and alpha 16", 4, 16},
        {"RGB 8", 2, 8},
        {"RGB 16", 2, 16},
        {"RGBA 8", 6, 8},
        {"RGBA 16", 6, 16},
        {"palette", 3, 8},
        {"grey 4", 0, 4},
        {"grey 8 interlaced", 0, 8, true},
    };
    const struct {
        const char* name;
        std::optional<std::uint32_t> gamma;
        QByteArray chromaticities;
    } chunks[] = {
        {"no gAMA", std::nullopt, {}},
        {"no gAMA, cHRM", std::nullopt, kSrgbChromaticities},
        {"gAMA 1/2.2", 45455, {}},
        {"gAMA 1/2.2, cHRM", 45455, kSrgbChromaticities},
        {"gAMA within 1% of 1/2.2", 45100, {}},
        // Primaries mean nothing to grey samples: only the white point counts.
        {"gAMA 1/2.2, wide cHRM", 45455, kWideChromaticities},
        {"gAMA 1.0", 100000, {}},
        {"gAMA 1.0, cHRM", 100000, kSrgbChromaticities},
        {"gAMA 1/1.8", 55556, {}},
        {"gAMA 1/5", 20000, {}},
    };
    for (const RampKind& kind : kinds) {
        for (const auto& c : chunks) {
            const bool grey = kind.colourType == 0 || kind.colourType == 4;
            if (c.chromaticities == kWideChromaticities && !grey)
                continue;  // converted through the primaries (see PngGammaTest)
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            QByteArray png = rampPng(kind);
            if (!c.chromaticities.isEmpty())
                png = withPngChunk(png, "cHRM", c.chromaticities);
            if (c.gamma)
                png = withPngChunk(png, "gAMA", bigEndianValues({*c.gamma}));
            const IOResult<DecodedImage> decoded = decodeImageData(png);
            ASSERT_TRUE(decoded.ok()) << decoded.failureDescription().toStdString();
            const bool srgb = !c.gamma || std::abs(static_cast<int>(*c.gamma) - 45455) < 455;
            const auto shown = [&](int value) { return srgb ? value : inSrgb(value, *c.gamma); };
            // Qt's conversion is within a level of the exact one.
            const int tolerance = srgb ? 0 : 1;
            const bool colour = kind.colourType == 2 || kind.colourType == 6;
            for (int x = 0; x < kRampSteps; ++x) {
                const int value = kind.depth == 4 ? rampGrey(x) / 16 * 17 : rampGrey(x);
                const QColor want(shown(value), shown(value), shown(colour ? 255 - value : value));
                const QColor got = pixelAt(*decoded, x, 0);
                if (colourDistance(got, want) > tolerance || got.alpha() != 255) {
                    ADD_FAILURE() << "grey " << value << ": got " << got.name().toStdString()
                                  << ", want " << want.name().toStdString();
                    break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace velvik::fileio
