#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "FileioTestUtil.h"
#include "FormatFiles.h"
#include "fileio/ImageDecoder.h"
#include "fileio/PngDecoder.h"

namespace velvik::fileio {
namespace {
namespace png_decoder_test {

using testing::pngChunk;

void putBigEndian(QByteArray& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Appends the rows (of rowBytes bytes each) filtered in turn with every filter type, starting
// with firstFilter, to raw.
void appendFiltered(QByteArray& raw, const std::vector<std::uint8_t>& samples, std::size_t rowBytes,
                    std::size_t pixel, int firstFilter) {
    const std::size_t rows = rowBytes == 0 ? 0 : samples.size() / rowBytes;
    for (std::size_t y = 0; y < rows; ++y) {
        const int filter = static_cast<int>((y + static_cast<std::size_t>(firstFilter)) % 5);
        raw.append(static_cast<char>(filter));
        const std::uint8_t* row = samples.data() + y * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixel ? row[i - pixel] : 0;
            const int b = y > 0 ? row[i - rowBytes] : 0;
            const int c = y > 0 && i >= pixel ? row[i - rowBytes - pixel] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            raw.append(static_cast<char>(row[i] - predicted));
        }
    }
}

struct Kind {
    int colourType;
    int bitDepth;
    ColorMode expectedMode;
};

int channelsOf(int colourType) {
    switch (colourType) {
        case 0:
        case 3:
            return 1;
        case 4:
            return 2;
        case 2:
            return 3;
        default:
            return 4;
    }
}

// A PNG of varied samples (noise over gradients, alpha from clear to opaque), its rows filtered
// with every filter type in turn, the compressed data spread over several IDAT chunks.
// Palette images get a palette of 16 colours; interlaced ones go through Adam7's passes.
QByteArray writeTestPng(const Kind& kind, int width, int height, bool interlaced = false) {
    const int channels = channelsOf(kind.colourType);
    const std::size_t sampleBytes = static_cast<std::size_t>(kind.bitDepth / 8);
    const std::size_t pixel = static_cast<std::size_t>(channels) * sampleBytes;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height) * pixel);
    std::uint32_t state =
        0x1234567u + static_cast<std::uint32_t>(kind.colourType * 31 + kind.bitDepth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                const std::size_t at =
                    (static_cast<std::size_t>(y * width + x) * static_cast<std::size_t>(channels) +
                     static_cast<std::size_t>(c)) *
                    sampleBytes;
                const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                std::uint32_t value =
                    (static_cast<std::uint32_t>(x * 37 + y * 11 + c * 70) << 8) + (state >> 16);
                if (alpha && x % 5 == 0)
                    value = (y % 2 == 0) ? 0 : 0xFFFF;  // clear and opaque samples
                if (kind.colourType == 3)
                    value = (state >> 20) % 16 << 8;
                if (sampleBytes == 1) {
                    image[at] = static_cast<std::uint8_t>(value >> 8);
                } else {
                    image[at] = static_cast<std::uint8_t>(value >> 8);
                    image[at + 1] = static_cast<std::uint8_t>(value);
                }
            }
        }
    }

    QByteArray raw;
    if (!interlaced) {
        appendFiltered(raw, image, static_cast<std::size_t>(width) * pixel, pixel, 0);
    } else {
        for (std::size_t pass = 0; pass < testing::kAdam7Passes.size(); ++pass) {
            const auto [x0, y0, dx, dy] = testing::kAdam7Passes[pass];
            std::vector<std::uint8_t> reduced;
            std::size_t rowBytes = 0;
            for (int y = y0; y < height; y += dy) {
                rowBytes = 0;
                for (int x = x0; x < width; x += dx) {
                    const std::uint8_t* source =
                        image.data() + static_cast<std::size_t>(y * width + x) * pixel;
                    reduced.insert(reduced.end(), source, source + pixel);
                    rowBytes += pixel;
                }
            }
            appendFiltered(raw, reduced, rowBytes, pixel, static_cast<int>(pass));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()),
              Z_DEFAULT_COMPRESSION);
    packed.resize(static_cast<qsizetype>(packedSize));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.append(static_cast<char>(kind.bitDepth));
    header.append(static_cast<char>(kind.colourType));
    header.append('\0');
    header.append('\0');
    header.append(static_cast<char>(interlaced ? 1 : 0));
    png += pngChunk("IHDR", header);
    if (kind.colourType == 3) {
        QByteArray palette;
        for (int i = 0; i < 16; ++i) {
            palette.append(static_cast<char>(i * 16));
            palette.append(static_cast<char>(255 - i * 9));
            palette.append(static_cast<char>(i * i));
        }
        png += pngChunk("PLTE", palette);
    }
    constexpr qsizetype kChunkBytes = 97;
    for (qsizetype at = 0; at < packed.size(); at += kChunkBytes)
        png += pngChunk("IDAT", packed.mid(at, kChunkBytes));
    png += pngChunk("IEND", {});
    return png;
}

// What the import made of a PNG before it had a decoder of its own: Qt's reader, then the
// conversion into the drawing format (for files without colour information). Samples of 8 bits
// are premultiplied rounding to the nearest, as the import's decoders all round (Qt's own
// conversion rounds some halves down).
std::vector<std::uint8_t> readerDrawing(const QByteArray& png) {
    const QImage read = QImage::fromData(png, "PNG");
    EXPECT_FALSE(read.isNull());
    if (read.depth() == 64)
        return testing::imageBytes(read, QImage::Format_RGBA8888_Premultiplied);
    std::vector<std::uint8_t> drawing = testing::imageBytes(read, QImage::Format_RGBA8888);
    for (std::size_t at = 0; at < drawing.size(); at += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            drawing[at + c] =
                static_cast<std::uint8_t>((drawing[at + c] * drawing[at + 3] * 2 + 255) / 510);
    }
    return drawing;
}

std::vector<std::uint8_t> drawingOf(const DecodedImage& decoded) {
    const auto bytes = decoded.drawingBytes();
    return {bytes.begin(), bytes.end()};
}

const std::vector<Kind> kKinds = {
    {0, 8, ColorMode::grayscale8},   {0, 16, ColorMode::grayscale16}, {2, 8, ColorMode::rgb8},
    {2, 16, ColorMode::rgb16},       {3, 8, ColorMode::rgb8},         {4, 8, ColorMode::grayscale8},
    {4, 16, ColorMode::grayscale16}, {6, 8, ColorMode::rgb8},         {6, 16, ColorMode::rgb16},
};

std::string describe(const Kind& kind) {
    return "colour type " + std::to_string(kind.colourType) + ", " + std::to_string(kind.bitDepth) +
           " bits";
}

// Every kind of PNG, every filter type in every row position, odd sizes: the decoded drawing
// and colour mode are what Qt's reader gave, whichever decoder takes the file.
TEST(PngDecoderTest, DecodesEveryKindAsQtsReaderDid) {
    for (const Kind& kind : kKinds) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(describe(kind) + (interlaced ? ", interlaced" : ""));
            const QByteArray png = writeTestPng(kind, 23, 19, interlaced);
            const IOResult<DecodedImage> decoded = decodeImageData(png);
            ASSERT_TRUE(decoded.ok());
            EXPECT_EQ(decoded->width, 23);
            EXPECT_EQ(decoded->height, 19);
            EXPECT_EQ(decoded->colorMode, kind.expectedMode);
            EXPECT_EQ(drawingOf(*decoded), readerDrawing(png));

            // The common decoder takes every kind itself.
            EXPECT_TRUE(decodeCommonPng(png, {}, false).has_value());
        }
    }
}

// Widths from one pixel up, so that rows shorter and longer than any vector step and every
// remainder are met.
TEST(PngDecoderTest, DecodesEveryWidthAsQtsReaderDid) {
    for (const Kind& kind : {kKinds[2], kKinds[3], kKinds[7], kKinds[8]}) {
        for (int width = 1; width <= 9; ++width) {
            SCOPED_TRACE(describe(kind) + ", width " + std::to_string(width));
            const QByteArray png = writeTestPng(kind, width, 6);
            const IOResult<DecodedImage> decoded = decodeImageData(png);
            ASSERT_TRUE(decoded.ok());
            EXPECT_EQ(drawingOf(*decoded), readerDrawing(png));
        }
    }
}

// Rows wide enough to be unfiltered in several column strips at once: every filter type
// meets the strips' edges, where a pixel's left and upper-left neighbours are another strip's.
// Decoded as a file, also straight into a destination of the caller's.
TEST(PngDecoderTest, DecodesWideRowsAsQtsReaderDid) {
    const QTemporaryDir dir;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(describe(kind));
        const QByteArray png = writeTestPng(kind, 1031, 11);
        const std::vector<std::uint8_t> expected = readerDrawing(png);
        const IOResult<DecodedImage> decoded = decodeImageData(png);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(drawingOf(*decoded), expected);

        std::vector<std::uint8_t> drawing(expected.size());
        const IOResult<DecodedImage> into = decodeImageFileInto(
            testing::writeFixture(dir, "wide.png", png),
            [&](std::int64_t width, std::int64_t height, ColorMode mode) {
                EXPECT_EQ(width, 1031);
                EXPECT_EQ(height, 11);
                EXPECT_EQ(mode, kind.expectedMode);
                return std::optional<DrawingDestination>(DrawingDestination{
                    reinterpret_cast<std::byte*>(drawing.data()), 1031 * 4, 4, {}});
            });
        ASSERT_TRUE(into.ok());
        EXPECT_TRUE(into->drawing.isNull());
        EXPECT_EQ(into->colorMode, kind.expectedMode);
        EXPECT_EQ(drawing, expected);
    }
}

TEST(PngDecoderTest, DecodesFilesAsTheirBytes) {
    const QTemporaryDir dir;
    const QByteArray png = writeTestPng(kKinds[7], 31, 17);
    const IOResult<DecodedImage> decoded =
        decodeImageFile(testing::writeFixture(dir, "photo.png", png));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(drawingOf(*decoded), readerDrawing(png));
}

QByteArray bigEndianWords(std::initializer_list<std::uint32_t> words) {
    QByteArray out;
    for (const std::uint32_t word : words)
        putBigEndian(out, word);
    return out;
}

// Colour information decides whether the pixels are taken as they are. Each file is compared
// with the same image given a tRNS chunk, which an image with an alpha channel cannot use:
// libpng ignores it and the common decoder leaves the file to the general reader, which
// decodes it, colour handling and all.
TEST(PngDecoderTest, TakesColourChunksAsTheGeneralReaderDoes) {
    const QByteArray srgb(1, '\0');
    const QByteArray gammaOfSrgb = bigEndianWords({45455});
    const QByteArray linearGamma = bigEndianWords({100000});
    const QByteArray srgbPrimaries =
        bigEndianWords({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
    const QByteArray widePrimaries =
        bigEndianWords({31270, 32900, 73470, 26530, 0, 100000, 1, 7700});
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> chunks;
    } cases[] = {
        {"none", {}},
        {"sRGB", {{"sRGB", srgb}}},
        {"sRGB with a linear gAMA", {{"sRGB", srgb}, {"gAMA", linearGamma}}},
        {"gAMA and cHRM of sRGB", {{"gAMA", gammaOfSrgb}, {"cHRM", srgbPrimaries}}},
        {"linear gAMA", {{"gAMA", linearGamma}}},
        {"gAMA of sRGB, wide cHRM", {{"gAMA", gammaOfSrgb}, {"cHRM", widePrimaries}}},
    };
    for (const auto& colour : cases) {
        // 16-bit samples: the general reader premultiplies those as the common decoder does.
        for (const Kind& kind : {kKinds[6], kKinds[8]}) {
            SCOPED_TRACE(std::string(colour.name) + ", " + describe(kind));
            QByteArray common = writeTestPng(kind, 21, 18);
            for (const auto& [type, data] : colour.chunks)
                common = testing::withPngChunk(common, type, data);
            const QByteArray general = testing::withPngChunk(common, "tRNS", QByteArray(6, '\0'));
            ASSERT_FALSE(decodeCommonPng(general, {}, true).has_value());
            const IOResult<DecodedImage> decoded = decodeImageData(common);
            const IOResult<DecodedImage> reference = decodeImageData(general);
            ASSERT_TRUE(decoded.ok());
            ASSERT_TRUE(reference.ok());
            EXPECT_EQ(decoded->colorMode, reference->colorMode);
            EXPECT_EQ(drawingOf(*decoded), drawingOf(*reference));
        }
    }
}

// An sRGB chunk that the general reader ignores, being misplaced, damaged or malformed, is
// ignored here too: with a linear gAMA beside it, the image is the one without it.
TEST(PngDecoderTest, IgnoresSrgbChunksTheGeneralReaderIgnores) {
    const QByteArray linearGamma = bigEndianWords({100000});
    const QByteArray srgbChunk = [] {
        QByteArray chunk;
        chunk += pngChunk("sRGB", QByteArray(1, '\0'));
        return chunk;
    }();
    for (const Kind& kind : {kKinds[2], kKinds[7]}) {
        const QByteArray plain =
            testing::withPngChunk(writeTestPng(kind, 29, 22), "gAMA", linearGamma);
        const qsizetype firstData = plain.indexOf("IDAT") - 4;
        const qsizetype end = plain.indexOf("IEND") - 4;
        QByteArray badCrc = srgbChunk;
        badCrc[badCrc.size() - 1] = static_cast<char>(badCrc[badCrc.size() - 1] ^ 1);
        QByteArray empty;
        empty += pngChunk("sRGB", {});
        const struct {
            const char* name;
            QByteArray bytes;
        } cases[] = {
            {"after the image data", plain.left(end) + srgbChunk + plain.mid(end)},
            {"with a wrong CRC", plain.left(firstData) + badCrc + plain.mid(firstData)},
            {"without bytes", plain.left(firstData) + empty + plain.mid(firstData)},
        };
        const IOResult<DecodedImage> reference = decodeImageData(plain);
        ASSERT_TRUE(reference.ok());
        for (const auto& ignored : cases) {
            SCOPED_TRACE(std::string("sRGB ") + ignored.name + ", " + describe(kind));
            const IOResult<DecodedImage> decoded = decodeImageData(ignored.bytes);
            ASSERT_TRUE(decoded.ok());
            EXPECT_EQ(testing::maxDifference(drawingOf(*decoded), drawingOf(*reference)), 0);
        }
        // A valid one counts: the image is taken as sRGB, its samples unchanged.
        const IOResult<DecodedImage> honoured =
            decodeImageData(plain.left(firstData) + srgbChunk + plain.mid(firstData));
        ASSERT_TRUE(honoured.ok());
        EXPECT_NE(drawingOf(*honoured), drawingOf(*reference));
    }
}

// Offset of the first IDAT chunk's length field.
qsizetype firstImageData(const QByteArray& png) {
    return png.indexOf("IDAT") - 4;
}

// Damaged and hostile files fail with a clear reason, whatever part is damaged.
TEST(PngDecoderTest, RejectsDamagedFiles) {
    const QByteArray png = writeTestPng(kKinds[7], 40, 30);
    const qsizetype idat = firstImageData(png);
    const qsizetype end = png.indexOf("IEND") - 4;

    QByteArray badCrc = png;
    badCrc[idat + 8 + 10] = static_cast<char>(badCrc[idat + 8 + 10] ^ 0x40);

    QByteArray huge = png;
    const QByteArray side("\x00\x01\x00\x00", 4);  // 65536 pixels a side
    huge.replace(8 + 8, 4, side);
    huge.replace(8 + 12, 4, side);
    // ...with its IHDR CRC made right, so that only the size is wrong.
    QByteArray header = huge.mid(8 + 4, 17);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(header.constData()), 17));
    for (int i = 0; i < 4; ++i)
        huge[8 + 4 + 17 + i] = static_cast<char>(crc >> (24 - 8 * i));

    // Image data that inflates to a single row: too little for the image.
    QByteArray shortData = png.left(idat);
    {
        QByteArray raw(1 + 40 * 4, '\0');
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        QByteArray packed(static_cast<qsizetype>(size), '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()));
        packed.resize(static_cast<qsizetype>(size));
        shortData += pngChunk("IDAT", packed);
        shortData += pngChunk("IEND", {});
    }

    // A row of an unknown filter type.
    QByteArray badFilter = png.left(idat);
    {
        QByteArray raw(30 * (1 + 40 * 4), '\0');
        raw[5 * (1 + 40 * 4)] = 7;
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        QByteArray packed(static_cast<qsizetype>(size), '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()));
        packed.resize(static_cast<qsizetype>(size));
        badFilter += pngChunk("IDAT", packed);
        badFilter += pngChunk("IEND", {});
    }

    const struct {
        const char* name;
        QByteArray bytes;
        LoadFailureReason reason;
    } cases[] = {
        {"truncated in the image data", png.left(idat + 40), LoadFailureReason::truncatedImage},
        {"image data cut short", png.left(idat) + png.mid(end), LoadFailureReason::notAnImage},
        {"bad CRC in the image data", badCrc, LoadFailureReason::notAnImage},
        {"bad CRC in an empty image data chunk",
         png.left(idat) + QByteArray("\0\0\0\0IDAT\0\0\0\0", 12) + png.mid(idat),
         LoadFailureReason::notAnImage},
        {"too little image data", shortData, LoadFailureReason::notAnImage},
        {"unknown filter type", badFilter, LoadFailureReason::notAnImage},
        {"signature and half a header", png.left(20), LoadFailureReason::notAnImage},
        {"huge declared size", huge, LoadFailureReason::tooLarge},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        const IOResult<DecodedImage> decoded = decodeImageData(damaged.bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), damaged.reason);
    }
    // Image data that inflates whole to too few bytes, and an unknown filter type, are the
    // decoder's own verdict: the general reader would only allocate the image again to agree.
    for (const QByteArray& refused : {shortData, badFilter}) {
        const std::optional<IOResult<QImage>> png = decodeCommonPng(refused, {}, false);
        ASSERT_TRUE(png.has_value());
        ASSERT_FALSE(png->ok());
        EXPECT_EQ(png->failureReason(), LoadFailureReason::notAnImage);
    }
}

}  // namespace png_decoder_test
}  // namespace
}  // namespace velvik::fileio
