#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>

#include <functional>

#include "ColourFixtures.h"
#include "FileioTestUtil.h"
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

}  // namespace
}  // namespace velvik::fileio
