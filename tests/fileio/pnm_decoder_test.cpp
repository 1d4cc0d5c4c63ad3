/*
 * Feeds small PNM files, built in memory, to decodeImageData and compares the outcome with tables
 * of cases. The first table pairs a file with its size, colour mode and samples; the samples are
 * widened to opaque four-channel pixels and matched against the decoder's drawing bytes. The
 * second pairs a damaged file with the failure reason it must give. Expected levels come from the
 * scaling helpers here and the binary rasters from the byte helpers, so a new case needs only the
 * values as they stand in the file.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/ImageDecoder.h"

// PBM, PGM and PPM files, plain and binary, open with the pixels netpbm gives them: a plain
// bitmap's bits with or without white space between them, comments anywhere in a plain raster,
// samples of any largest value scaled to the full range to the nearest level, 16-bit samples
// kept deep.
namespace velvik::fileio {
namespace {

// Samples as netpbm scales them to 8 bits.
int scaled(int value, int maxValue) {
    // Adding half the divisor before the integer division rounds to the nearest level instead of
    // down: 500 of 1000 gives (127500 + 500) / 1000 = 128, while 499 gives 127. The largest
    // product, 65535 * 255, still fits an int. maxValue must not be zero.
    return (value * 255 + maxValue / 2) / maxValue;
}

std::vector<int> scaledAll(const std::vector<int>& values, int maxValue) {
    std::vector<int> out;
    for (const int value : values)
        out.push_back(scaled(value, maxValue));
    return out;
}

// Binary rasters with a largest value above 255 store two bytes per sample, the high one first:
// 1000 becomes 0x03 0xE8. Values must lie within 0 to 65535, as higher bits are lost.
QByteArray bigEndian16(const std::vector<int>& values) {
    QByteArray out;
    for (const int value : values) {
        out.append(static_cast<char>(value >> 8));
        out.append(static_cast<char>(value & 0xFF));
    }
    return out;
}

// One byte per value, for binary samples up to 255 and for the packed bits of a binary bitmap.
QByteArray bytesOf(const std::vector<int>& values) {
    QByteArray out;
    for (const int value : values)
        out.append(static_cast<char>(value));
    return out;
}

const std::vector<int> kGreys7 = {0, 1, 2, 3, 4, 5, 6, 7};
// Neighbours on both sides of a rounding step: 1 scales to 0 but 2 to 1, 499 to 127 but 500 to
// 128, 998 to 254 but 999 to 255. A decoder that truncates fails on these.
const std::vector<int> kGreys1000 = {0, 1, 2, 100, 499, 500, 501, 998, 999, 1000};
// Pairs around a rounding step again: 128 gives 0 and 129 gives 1, 385 gives 1 and 386 gives 2,
// 32767 gives 127 and 32768 gives 128. Keeping just the high byte would turn 385 into 1 but 129
// into 0.
const std::vector<int> kGreys65535 = {0, 128, 129, 385, 386, 32767, 32768, 65406, 65535};

TEST(PnmDecoderTest, OpensWithThePixelsNetpbmGives) {
    const std::vector<int> white = {255}, black = {0};
    // In bitmaps a 1 bit is black, so it is expected as 0 and a 0 bit as 255. In the padded binary
    // bitmap 0xA0 0x40 holds ten pixels, 1010000001; the last six bits of each row are padding and
    // must be skipped, even where the second row sets them to ones.
    const struct {
        const char* what;
        QByteArray bytes;
        int width;
        int height;
        // Grey levels, or red, green and blue of each pixel in turn.
        std::vector<int> samples;
        // Tells whether the decoder kept 16 bits, which the samples cannot show because they are
        // compared after scaling to 8.
        ColorMode colorMode;
    } cases[] = {
        {"plain PBM, bits without spaces, as netpbm writes them",
         "P1\n2 1\n01\n",
         2,
         1,
         {255, 0},
         ColorMode::grayscale8},
        {"plain PBM, bits without spaces over rows",
         "P1\n3 2\n011010",
         3,
         2,
         {255, 0, 0, 255, 0, 255},
         ColorMode::grayscale8},
        {"plain PBM, mixed separators",
         "P1\n4 2\n0 1\t1\r\n0\n\n1 0 01",
         4,
         2,
         {255, 0, 0, 255, 0, 255, 255, 0},
         ColorMode::grayscale8},
        {"plain PBM, comments in the raster",
         "P1\n3 2\n0 1 # 111\n1\n# 0\n010\n",
         3,
         2,
         {255, 0, 0, 255, 0, 255},
         ColorMode::grayscale8},
        {"plain PBM, comment right after the header",
         "P1\n2 1# size\n10",
         2,
         1,
         {0, 255},
         ColorMode::grayscale8},
        {"plain PBM, a line longer than 70 characters",
         "P1\n100 1\n" + QByteArray("10").repeated(50) + "\n", 100, 1,
         [] {
             // The raster repeats "10", so even columns are black and odd ones white.
             std::vector<int> row;
             for (int x = 0; x < 100; ++x)
                 row.push_back(x % 2 == 0 ? 0 : 255);
             return row;
         }(),
         ColorMode::grayscale8},
        {"binary PBM, rows padded to bytes",
         "P4\n10 2\n" + bytesOf({0xA0, 0x40, 0x01, 0xFF}),
         10,
         2,
         {0, 255, 0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0},
         ColorMode::grayscale8},
        {"plain PGM, largest value 7", "P2\n8 1\n7\n0 1 2 3 4 5 6 7\n", 8, 1, scaledAll(kGreys7, 7),
         ColorMode::grayscale8},
        {"plain PGM, numbers between comments and long lines",
         "P2 # grey\n3 1\n100\n10 #20 30\n  "
         "50\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
         "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t 99",
         3, 1, scaledAll({10, 50, 99}, 100), ColorMode::grayscale8},
        {"plain PGM, a sample above the largest counts as the largest",
         "P2\n2 1\n7\n3 9\n",
         2,
         1,
         {scaled(3, 7), 255},
         ColorMode::grayscale8},
        {"plain PGM, 16-bit (largest value 1000)",
         "P2\n10 1\n1000\n0 1 2 100 499 500 501 998 999 1000\n", 10, 1, scaledAll(kGreys1000, 1000),
         ColorMode::grayscale16},
        {"plain PGM, 16-bit (largest value 65535)",
         "P2\n9 1\n65535\n0 128 129 385 386 32767 32768 65406 65535\n", 9, 1,
         scaledAll(kGreys65535, 65535), ColorMode::grayscale16},
        {"binary PGM, largest value 7", "P5\n8 1\n7\n" + bytesOf(kGreys7), 8, 1,
         scaledAll(kGreys7, 7), ColorMode::grayscale8},
        {"binary PGM, 16-bit (largest value 1000)", "P5\n10 1\n1000\n" + bigEndian16(kGreys1000),
         10, 1, scaledAll(kGreys1000, 1000), ColorMode::grayscale16},
        {"binary PGM, 16-bit (largest value 65535)", "P5\n9 1\n65535\n" + bigEndian16(kGreys65535),
         9, 1, scaledAll(kGreys65535, 65535), ColorMode::grayscale16},
        {"plain PPM, largest value 100", "P3\n2 1\n100\n10 50 99 # 1 2 3\n0 100 1\n", 2, 1,
         scaledAll({10, 50, 99, 0, 100, 1}, 100), ColorMode::rgb8},
        {"plain PPM, 16-bit (largest value 1000)", "P3\n2 1\n1000\n1 499 500\n501 999 1000\n", 2, 1,
         scaledAll({1, 499, 500, 501, 999, 1000}, 1000), ColorMode::rgb16},
        {"binary PPM, largest value 7", "P6\n2 1\n7\n" + bytesOf({1, 2, 3, 4, 5, 6}), 2, 1,
         scaledAll({1, 2, 3, 4, 5, 6}, 7), ColorMode::rgb8},
        {"binary PPM, 16-bit (largest value 65535)",
         "P6\n3 1\n65535\n" + bigEndian16({0, 128, 129, 385, 386, 32767, 32768, 65406, 65535}), 3,
         1, scaledAll(kGreys65535, 65535), ColorMode::rgb16},
        {"binary PPM, 16-bit (largest value 1000)",
         "P6\n2 1\n1000\n" + bigEndian16({1, 499, 500, 501, 999, 1000}), 2, 1,
         scaledAll({1, 499, 500, 501, 999, 1000}, 1000), ColorMode::rgb16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded = decodeImageData(c.bytes);
        // An ASSERT leaves the whole test, so the result is not dereferenced after a failure, and
        // the later cases do not run.
        ASSERT_TRUE(decoded.ok()) << decoded.failureDescription().toStdString();
        ASSERT_EQ(decoded->width, c.width);
        ASSERT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->colorMode, c.colorMode);
        const bool colour = c.colorMode == ColorMode::rgb8 || c.colorMode == ColorMode::rgb16;
        std::vector<int> expected;
        // Colour samples are taken three at a time, while a grey one is repeated for red, green
        // and blue: grey 109 becomes 109, 109, 109, 255.
        for (std::size_t i = 0; i < c.samples.size(); i += colour ? 3 : 1) {
            for (int k = 0; k < 3; ++k)
                expected.push_back(c.samples[i + (colour ? k : 0)]);
            expected.push_back(255);
        }
        // The drawing bytes are expected as 8-bit RGBA even for the 16-bit modes. Widening them to
        // int lets them be compared with the computed levels.
        const auto bytes = decoded->drawingBytes();
        EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), expected);
    }
}

// The reason depends on what is wrong: data that ends early is truncatedImage, while a character
// that cannot belong to a sample, or a largest value outside 1 to 65535, is notAnImage. Digits
// inside a comment do not count, so "011 # 010" supplies three of the six bits needed. Two 16-bit
// samples need four bytes, and three are too few.
TEST(PnmDecoderTest, RefusesRastersCutOrHoldingWhatCanBeNoSample) {
    const struct {
        const char* what;
        QByteArray bytes;
        LoadFailureReason reason;
    } cases[] = {
        {"plain PBM, a bit short", "P1\n3 2\n01101", LoadFailureReason::truncatedImage},
        {"plain PBM, the rest in a comment", "P1\n3 2\n011 # 010",
         LoadFailureReason::truncatedImage},
        {"plain PGM, a number short", "P2\n2 2\n255\n1 2 3 # 4", LoadFailureReason::truncatedImage},
        {"plain PBM, a character that is no bit", "P1\n3 1\n012", LoadFailureReason::notAnImage},
        {"plain PGM, a character that is no number", "P2\n3 1\n255\n1 x 3",
         LoadFailureReason::notAnImage},
        {"binary PGM, 16-bit, a byte short", "P5\n2 1\n1000\n" + QByteArray(3, '\x01'),
         LoadFailureReason::truncatedImage},
        {"binary PPM, its header cut", "P6\n2 1\n25", LoadFailureReason::truncatedImage},
        {"largest value 0", "P2\n1 1\n0\n0", LoadFailureReason::notAnImage},
        {"largest value beyond 16 bits", "P2\n1 1\n65536\n0", LoadFailureReason::notAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded = decodeImageData(c.bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), c.reason);
    }
}

}  // namespace
}  // namespace velvik::fileio
