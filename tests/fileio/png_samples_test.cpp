#include <gtest/gtest.h>

#include <QByteArray>
#include <QColorSpace>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "FileioTestUtil.h"
#include "FormatFiles.h"
#include "fileio/ImageDecoder.h"
#include "fileio/PngDecoder.h"

// Every colour type and depth of PNG, interlaced or not, with and without tRNS: the drawing is
// computed here from the samples written, as the format defines them, not from another reader
// (Qt's scrambles a 16-bit RGB image with a colour key).
namespace velvik::fileio {
namespace {
namespace png_samples_test {

using testing::pngChunk;

struct PngKind {
    const char* name;
    int colourType;
    int depth;
    // The tRNS key (grey, or red, green, blue), or for a palette the count of tRNS alphas.
    std::optional<std::array<std::uint16_t, 3>> key;
    int paletteAlphas = 0;
    // Entries in the palette; indices run over all of them.
    int paletteEntries = 0;
    ColorMode mode;
    // Indices run past the palette's end too, up to the depth's largest.
    bool indicesPastPalette = false;
};

int channelsOf(int colourType) {
    constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    return kChannels[colourType];
}

// The samples of pixel (x, y), channel c: varied, with the key (where there is one) on every
// third pixel and, at 16 bits, its near misses (the key with its low bits changed) beside it,
// which must stay opaque.
std::uint16_t sampleAt(const PngKind& kind, int x, int y, int c) {
    // An RGBA image with a key is the keyed RGB image's twin: its colours, and alpha where they
    // are not the key.
    if (kind.colourType == 6 && kind.key) {
        PngKind keyed = kind;
        keyed.colourType = 2;
        if (c < 3)
            return sampleAt(keyed, x, y, c);
        for (int k = 0; k < 3; ++k) {
            if (sampleAt(keyed, x, y, k) != (*kind.key)[static_cast<std::size_t>(k)])
                return 0xFFFF;
        }
        return 0;
    }
    const std::uint32_t most = kind.colourType == 3 && !kind.indicesPastPalette
                                   ? static_cast<std::uint32_t>(kind.paletteEntries - 1)
                                   : (1u << kind.depth) - 1;
    // A key past the depth's range is planted as the value of its low bits, which it does not
    // match.
    if (kind.key && (x + y) % 3 == 0)
        return static_cast<std::uint16_t>((*kind.key)[static_cast<std::size_t>(c)] & most);
    if (kind.key && kind.depth == 16 && (x + y) % 3 == 1)
        return static_cast<std::uint16_t>((*kind.key)[static_cast<std::size_t>(c)] ^ (1 + c));
    const std::uint32_t mixed =
        static_cast<std::uint32_t>(x * 7919 + y * 104729 + c * 31337) * 2654435761u;
    return static_cast<std::uint16_t>((mixed >> 7) % (most + 1));
}

std::array<std::uint8_t, 3> paletteColour(int index) {
    return {static_cast<std::uint8_t>(index * 37 + 11), static_cast<std::uint8_t>(255 - index * 5),
            static_cast<std::uint8_t>(index * index)};
}

std::uint8_t paletteAlpha(int index) {
    return static_cast<std::uint8_t>(index * 97 % 256);
}

// The samples of a row of pixels (x0, y), (x0 + dx, y), ... packed at the kind's depth.
QByteArray packedRow(const PngKind& kind, int width, int y, int x0, int dx) {
    QByteArray row;
    std::uint32_t bits = 0;
    int held = 0;
    for (int x = x0; x < width; x += dx) {
        for (int c = 0; c < channelsOf(kind.colourType); ++c) {
            const std::uint16_t sample = sampleAt(kind, x, y, c);
            if (kind.depth == 16) {
                row.append(static_cast<char>(sample >> 8));
                row.append(static_cast<char>(sample & 0xFF));
                continue;
            }
            bits = bits << kind.depth | sample;
            held += kind.depth;
            if (held == 8) {
                row.append(static_cast<char>(bits));
                bits = 0;
                held = 0;
            }
        }
    }
    if (held > 0)
        row.append(static_cast<char>(bits << (8 - held)));
    return row;
}

// Filters a row with type 0 (none), 1 (sub) or 2 (up), in turn by row.
QByteArray filtered(const QByteArray& row, const QByteArray& above, int type, int step) {
    QByteArray out(1, static_cast<char>(type));
    for (qsizetype i = 0; i < row.size(); ++i) {
        const int left = type == 1 && i >= step ? row[i - step] : 0;
        const int up = type == 2 && !above.isEmpty() ? above[i] : 0;
        out.append(static_cast<char>(row[i] - left - up));
    }
    return out;
}

QByteArray writePng(const PngKind& kind, int width, int height, bool interlaced) {
    const int step = std::max(1, channelsOf(kind.colourType) * kind.depth / 8);
    QByteArray raw;
    for (const auto& [x0, y0, dx, dy] :
         interlaced ? std::vector(testing::kAdam7Passes.begin(), testing::kAdam7Passes.end())
                    : std::vector<std::array<int, 4>>{{0, 0, 1, 1}}) {
        QByteArray above;
        for (int y = y0; y < height && x0 < width; y += dy) {
            const QByteArray row = packedRow(kind, width, y, x0, dx);
            raw += filtered(row, above, y % 3, step);
            above = row;
        }
    }
    QByteArray png =
        testing::pngHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                           kind.depth, kind.colourType, interlaced);
    if (kind.colourType == 3) {
        QByteArray palette, alphas;
        for (int i = 0; i < kind.paletteEntries; ++i) {
            for (const std::uint8_t component : paletteColour(i))
                palette.append(static_cast<char>(component));
        }
        for (int i = 0; i < kind.paletteAlphas; ++i)
            alphas.append(static_cast<char>(paletteAlpha(i)));
        png += pngChunk("PLTE", palette);
        if (!alphas.isEmpty())
            png += pngChunk("tRNS", alphas);
    } else if (kind.key && kind.colourType != 6) {
        QByteArray key;
        for (int c = 0; c < channelsOf(kind.colourType); ++c)
            testing::putBig(key, (*kind.key)[static_cast<std::size_t>(c)], 2);
        png += pngChunk("tRNS", key);
    }
    return png + pngChunk("IDAT", testing::zlibCompressed(raw)) + pngChunk("IEND", {});
}

std::uint8_t premultiplied(std::uint32_t value, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((value * alpha * 2 + 255) / 510);
}

std::uint8_t to8(std::uint32_t sample, int depth) {
    const std::uint32_t most = (1u << depth) - 1;
    return static_cast<std::uint8_t>((sample * 255 * 2 + most) / (2 * most));
}

// The drawing's pixel: the key transparent, all zero; a palette entry premultiplied by its
// alpha (tRNS's, opaque past its end), the first entry for an index past the palette.
std::array<std::uint8_t, 4> expectedPixel(const PngKind& kind, int x, int y) {
    if (kind.colourType == 3) {
        const int stored = sampleAt(kind, x, y, 0);
        const int index = stored < kind.paletteEntries ? stored : 0;
        const std::uint8_t alpha = index < kind.paletteAlphas ? paletteAlpha(index) : 255;
        const auto colour = paletteColour(index);
        return {premultiplied(colour[0], alpha), premultiplied(colour[1], alpha),
                premultiplied(colour[2], alpha), alpha};
    }
    const int channels = channelsOf(kind.colourType);
    bool isKey = kind.key.has_value();
    for (int c = 0; c < channels; ++c)
        isKey = isKey && sampleAt(kind, x, y, c) == (*kind.key)[static_cast<std::size_t>(c)];
    if (isKey)
        return {0, 0, 0, 0};
    std::array<std::uint8_t, 4> pixel{};
    for (int c = 0; c < 3; ++c)
        pixel[static_cast<std::size_t>(c)] =
            to8(sampleAt(kind, x, y, channels == 1 ? 0 : c), kind.depth);
    pixel[3] = 255;
    return pixel;
}

using Key = std::array<std::uint16_t, 3>;

const PngKind kKinds[] = {
    {"grey 1", 0, 1, {}, 0, 0, ColorMode::grayscale8},
    {"grey 1, key 1", 0, 1, Key{1}, 0, 0, ColorMode::grayscale8},
    {"grey 2, key 2", 0, 2, Key{2}, 0, 0, ColorMode::grayscale8},
    {"grey 4, key 9", 0, 4, Key{9}, 0, 0, ColorMode::grayscale8},
    {"grey 4, a key past 4 bits, matching nothing", 0, 4, Key{0x109}, 0, 0, ColorMode::grayscale8},
    {"grey 8, key 200", 0, 8, Key{200}, 0, 0, ColorMode::grayscale8},
    {"grey 16, key 0x8001", 0, 16, Key{0x8001}, 0, 0, ColorMode::grayscale16},
    {"RGB 8, key", 2, 8, Key{255, 0, 255}, 0, 0, ColorMode::rgb8},
    {"RGB 16", 2, 16, {}, 0, 0, ColorMode::rgb16},
    {"RGB 16, key ffff/0000/ffff", 2, 16, Key{0xFFFF, 0, 0xFFFF}, 0, 0, ColorMode::rgb16},
    {"RGB 16, key 0001/0002/0003", 2, 16, Key{1, 2, 3}, 0, 0, ColorMode::rgb16},
    {"palette 1", 3, 1, {}, 0, 2, ColorMode::rgb8},
    {"palette 2, three alphas of four", 3, 2, {}, 3, 4, ColorMode::rgb8},
    {"palette 4, alphas for the first five of eleven", 3, 4, {}, 5, 11, ColorMode::rgb8},
    {"palette 8, alphas for each of 200", 3, 8, {}, 200, 200, ColorMode::rgb8},
    {"palette 8, one alpha of 256", 3, 8, {}, 1, 256, ColorMode::rgb8},
    {"palette 4, indices past its three entries", 3, 4, {}, 2, 3, ColorMode::rgb8, true},
};

// Each kind whole, interlaced, and wide enough for the rows to be unfiltered in several column
// strips (where packed pixels split at whole bytes).
TEST(PngSamplesTest, DecodesEveryColourTypeAndDepthWithItsTransparency) {
    for (const PngKind& kind : kKinds) {
        for (const auto& [width, height, interlaced] :
             {std::tuple{13, 11, false}, std::tuple{13, 11, true}, std::tuple{1, 1, true},
              std::tuple{4133, 3, false}}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(width) + " x " +
                         std::to_string(height) + (interlaced ? ", interlaced" : ""));
            const QByteArray png = writePng(kind, width, height, interlaced);
            ASSERT_TRUE(decodeCommonPng(png, {}, false).has_value());
            const IOResult<DecodedImage> decoded = decodeImageData(png);
            ASSERT_TRUE(decoded.ok()) << static_cast<int>(*decoded.failureReason());
            ASSERT_EQ(decoded->width, width);
            ASSERT_EQ(decoded->height, height);
            EXPECT_EQ(decoded->colorMode, kind.mode);
            const auto drawing = decoded->drawingBytes();
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto expected = expectedPixel(kind, x, y);
                    const std::uint8_t* got =
                        drawing.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                    if (std::equal(expected.begin(), expected.end(), got) || ++wrong > 3)
                        continue;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << " "
                                  << int(got[1]) << " " << int(got[2]) << " " << int(got[3])
                                  << ", not " << int(expected[0]) << " " << int(expected[1]) << " "
                                  << int(expected[2]) << " " << int(expected[3]);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A palette of grey entries gives a grey image, as a grey palette image always has.
TEST(PngSamplesTest, GreyPaletteGivesGreyMode) {
    QByteArray grey;
    for (int i = 0; i < 4; ++i)
        grey += QByteArray(3, static_cast<char>(i * 80));
    const QByteArray png = testing::pngHeader(3, 1, 2, 3) + pngChunk("PLTE", grey) +
                           pngChunk("tRNS", QByteArray(1, '\0')) +
                           pngChunk("IDAT", testing::zlibCompressed(QByteArray("\0\x1b", 2))) +
                           pngChunk("IEND", {});
    const IOResult<DecodedImage> decoded = decodeImageData(png);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->colorMode, ColorMode::grayscale8);
    const auto drawing = decoded->drawingBytes();
    // Indices 0, 1, 2 (0x1b = 00 01 10 11): the first transparent, the others opaque greys.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 80, 80, 80, 255, 160, 160, 160, 255};
    EXPECT_EQ(std::vector<std::uint8_t>(drawing.begin(), drawing.end()), expected);
}

// Decoded into memory of the caller's in another layout (as a layer of 16 bits a component is
// filled), interlaced or not, the converted rows hold the drawing decodeImageData gives.
TEST(PngSamplesTest, ConvertsIntoTheCallersLayoutAsItDraws) {
    const QTemporaryDir dir;
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const PngKind& kind = kKinds[9];  // RGB 16 with a key
        constexpr int kWidth = 37, kHeight = 23;
        const QByteArray png = writePng(kind, kWidth, kHeight, interlaced);
        const IOResult<DecodedImage> reference = decodeImageData(png);
        ASSERT_TRUE(reference.ok());
        const auto expected = reference->drawingBytes();

        // Each 8-bit component widened to 16 bits by repeating it.
        std::vector<std::uint16_t> layer(static_cast<std::size_t>(kWidth * kHeight * 4));
        DrawingDestination destination{
            reinterpret_cast<std::byte*>(layer.data()), kWidth * 8, 8,
            [](const std::uint8_t* drawing, std::byte* at, std::size_t count) {
                auto* out = reinterpret_cast<std::uint16_t*>(at);
                for (std::size_t i = 0; i < count * 4; ++i)
                    out[i] = static_cast<std::uint16_t>(drawing[i] * 257);
            }};
        const IOResult<DecodedImage> into = decodeImageFileInto(
            testing::writeFixture(dir, "keyed.png", png),
            [&](std::int64_t, std::int64_t, ColorMode) { return std::optional(destination); });
        ASSERT_TRUE(into.ok());
        ASSERT_TRUE(into->drawing.isNull());
        for (std::size_t i = 0; i < layer.size(); ++i)
            ASSERT_EQ(layer[i], expected[i] * 257) << "component " << i;
    }
}

// A 16-bit RGB image with a key whose colours are converted (which Qt's reader scrambles) opens
// as its twin with an alpha channel and the same colour chunks does, through the general
// reader: the same colours, the key's pixels transparent.
TEST(PngSamplesTest, ConvertsTheColoursOfAKeyedImageAsOfItsTwinWithAlpha) {
    const auto words = [](std::initializer_list<std::uint32_t> values) {
        QByteArray bytes;
        for (const std::uint32_t value : values)
            testing::putBig(bytes, value, 4);
        return bytes;
    };
    // iCCP: a name, its zero, the compression method (0), then the zlib stream (qCompress's,
    // past its four bytes of length).
    const QByteArray profile = QByteArray("rgb\0\0", 5) +
                               qCompress(QColorSpace(QColorSpace::AdobeRgb).iccProfile()).mid(4);
    const struct {
        const char* name;
        const char* type;
        QByteArray data;
    } colours[] = {
        {"a linear gAMA", "gAMA", words({100000})},
        {"a gAMA of 0.6", "gAMA", words({60000})},
        {"a profile", "iCCP", profile},
    };
    const PngKind keyed = kKinds[9];  // RGB 16, key ffff/0000/ffff
    PngKind twin = keyed;
    twin.colourType = 6;
    for (const auto& colour : colours) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(colour.name) + (interlaced ? ", interlaced" : ""));
            const QByteArray file = testing::withPngChunk(writePng(keyed, 23, 17, interlaced),
                                                          colour.type, colour.data);
            const QByteArray reference =
                testing::withPngChunk(writePng(twin, 23, 17, interlaced), colour.type, colour.data);
            EXPECT_TRUE(decodeKeyedDeepPng(file, {}).has_value());
            EXPECT_FALSE(decodeKeyedDeepPng(reference, {}).has_value());
            const IOResult<DecodedImage> decoded = decodeImageData(file);
            const IOResult<DecodedImage> expected = decodeImageData(reference);
            ASSERT_TRUE(decoded.ok());
            ASSERT_TRUE(expected.ok());
            EXPECT_EQ(decoded->colorMode, expected->colorMode);
            const auto got = decoded->drawingBytes();
            const auto want = expected->drawingBytes();
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
        }
    }
}

}  // namespace png_samples_test
}  // namespace
}  // namespace velvik::fileio
