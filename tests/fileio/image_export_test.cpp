/*
 * Encodes small composites with known pixels and checks what a reader gets back from the file
 * bytes. A composite is put into a texture by makeComposite, turned into a file by encodeImage and
 * decoded again by Qt, then compared with the premultiplied source or, where the format is
 * flattened, with overWhite. Sixteen-bit composites are also read back through readCompositeImage,
 * so that narrowing to 8 bits is checked apart from the file format. Faults armed on the test
 * device show that a failed step gives no bytes.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <limits>

#include "FileioTestUtil.h"
#include "fileio/CompositeReadback.h"
#include "fileio/ImageEncoder.h"
#include "gpu/Half.h"
#include "gpu/PixelRows.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// 4 x 3 premultiplied RGBA8 pixels: opaque colours, then in the last row alpha 200, 128, 60
// and 0.
std::vector<std::uint8_t> compositeBytes() {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (y < 2) {
                bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x * 80),
                                           static_cast<std::uint8_t>(y * 120 + 10),
                                           static_cast<std::uint8_t>(250 - x * 60), 255});
            }
        }
    }
    // No colour exceeds its alpha here: (200, 100, 0, 200) is the straight colour (255, 128, 0)
    // after rounding, and (64, 0, 128, 128) is (128, 0, 255).
    bytes.insert(bytes.end(), {200, 100, 0, 200, 64, 0, 128, 128, 0, 60, 30, 60, 0, 0, 0, 0});
    return bytes;
}

QImage decode(const QByteArray& bytes) {
    // No format is named, so Qt recognises it from the content; bytes it cannot read give a null
    // image.
    return QImage::fromData(bytes);
}

// The composite flattened onto white, as RGB bytes.
std::vector<std::uint8_t> overWhite(const std::vector<std::uint8_t>& premultiplied) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
        // White shows through by 255 - alpha and the colour is already multiplied, so a sum is
        // enough: (200, 100, 0, 200) gives 255, 155, 55. It stays within a byte as long as no
        // colour exceeds its alpha.
        for (int c = 0; c < 3; ++c)
            rgb.push_back(
                static_cast<std::uint8_t>(premultiplied[i + c] + 255 - premultiplied[i + 3]));
    }
    return rgb;
}

class ExportTest : public ::testing::Test {
protected:
    // Declared before composite_, whose initialiser uses the device; members are destroyed in
    // reverse, so the texture goes before its context.
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();
    gpu::TexturePtr composite_ =
        makeComposite(*context_->device, gpu::PixelFormat::RGBA8Unorm, 4, 3, compositeBytes());

    QImage exported(ImageFileType type, ColorMode mode = ColorMode::rgb8) {
        const std::optional<QByteArray> bytes = encodeImage(*composite_, mode, type, *context_);
        // A refused encoding and bytes Qt cannot decode both come back as a null image, so callers
        // check for that first.
        return bytes ? decode(*bytes) : QImage();
    }
};

TEST_F(ExportTest, PngAndTiffKeepColourAndAlpha) {
    for (ImageFileType type : {ImageFileType::png, ImageFileType::tiff}) {
        const QImage image = exported(type);
        ASSERT_FALSE(image.isNull()) << static_cast<int>(type);
        // PNG stores straight alpha, so a colour is divided by its alpha and multiplied again on
        // the way; rounding may move it by one.
        EXPECT_LE(maxDifference(imageBytes(image, QImage::Format_RGBA8888_Premultiplied),
                                compositeBytes()),
                  1)
            << static_cast<int>(type);
    }
}

TEST_F(ExportTest, BmpIsFlattenedOntoWhite) {
    const QImage image = exported(ImageFileType::bmp);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(imageBytes(image, QImage::Format_RGB888), overWhite(compositeBytes()));
}

TEST_F(ExportTest, JpegIsFlattenedOntoWhiteWithinItsLoss) {
    std::vector<std::uint8_t> bytes;
    // Over white this flat colour becomes (227, 177, 127), from which the decoded JPEG may stray
    // by 4.
    for (int i = 0; i < 16 * 16; ++i)
        bytes.insert(bytes.end(), {100, 50, 0, 128});
    const gpu::TexturePtr flat =
        makeComposite(*context_->device, gpu::PixelFormat::RGBA8Unorm, 16, 16, bytes);
    const std::optional<QByteArray> jpeg =
        encodeImage(*flat, ColorMode::rgb8, ImageFileType::jpeg, *context_);
    ASSERT_TRUE(jpeg);
    const QImage image = decode(*jpeg);
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_LE(maxDifference(imageBytes(image, QImage::Format_RGB888), overWhite(bytes)), 4);
}

TEST_F(ExportTest, GifKeepsFewColoursExactlyAndCutsAlphaAtHalf) {
    const QImage image = exported(ImageFileType::gif).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(4, 3));
    const std::vector<std::uint8_t> expected = compositeBytes();
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 2; ++y) {
            const std::uint8_t* e = &expected[static_cast<std::size_t>(y * 4 + x) * 4];
            EXPECT_EQ(image.pixel(x, y), qRgb(e[0], e[1], e[2])) << x << "," << y;
        }
    }
    // Alpha 200 and 128 stay, opaque, in their own colour; 60 and 0 become transparent.
    // (Unpremultiplying may round either way.)
    const auto near = [](QRgb a, QRgb b) {
        // 100 at alpha 200 is 127.5 as a straight colour, so 127 and 128 are both right. Alpha
        // gets no such allowance.
        return qAlpha(a) == qAlpha(b) && std::abs(qRed(a) - qRed(b)) <= 1 &&
               std::abs(qGreen(a) - qGreen(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1;
    };
    EXPECT_PRED2(near, image.pixel(0, 2), qRgb(255, 128, 0));
    EXPECT_PRED2(near, image.pixel(1, 2), qRgb(128, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(3, 2)), 0);
}

TEST_F(ExportTest, AGreyDocumentExportsAFourChannelImage) {
    const std::optional<QByteArray> png =
        encodeImage(*composite_, ColorMode::grayscale8, ImageFileType::png, *context_);
    ASSERT_TRUE(png);
    // A PNG starts with 8 signature bytes, the IHDR chunk's length and type (8 bytes), then width
    // and height (8 bytes). Bit depth is therefore at offset 24 and the colour type at 25.
    ASSERT_GT(png->size(), 26);
    EXPECT_EQ(png->at(25), 6) << "PNG colour type: RGBA";
}

TEST_F(ExportTest, SixteenBitCompositesAreClampedComponentByComponent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pixel 0 has a value above 1, one below 0 and a NaN, which must become 255, 0 and 0. Further
    // on, 0.5 * 255 = 127.5 rounds to 128 and 0.25 * 255 = 63.75 to 64.
    const std::vector<float> values = {2.0f,  -1.0f, nan,   1.0f, 0.5f, 0.25f, 1.0f, 1.0f,
                                       0.25f, 0.25f, 0.25f, 0.5f, 0.0f, 0.0f,  0.0f, 0.0f};
    std::vector<std::uint8_t> halves(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint16_t h = gpu::floatToHalf(values[i]);
        std::memcpy(&halves[2 * i], &h, 2);
    }
    const gpu::TexturePtr deep =
        makeComposite(*context_->device, gpu::PixelFormat::RGBA16Float, 2, 2, halves);
    for (ColorMode mode : {ColorMode::rgb16, ColorMode::grayscale16}) {
        const std::optional<QImage> read = readCompositeImage(*deep, mode, *context_);
        ASSERT_TRUE(read);
        EXPECT_EQ(imageBytes(*read, QImage::Format_RGBA8888_Premultiplied),
                  (std::vector<std::uint8_t>{255, 0, 0, 255, 128, 64, 255, 255, 64, 64, 64, 128, 0,
                                             0, 0, 0}));
    }
    const std::optional<QByteArray> png =
        encodeImage(*deep, ColorMode::rgb16, ImageFileType::png, *context_);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).convertToFormat(QImage::Format_ARGB32).pixel(0, 0), qRgb(255, 0, 0));
}

// Every half-float pattern in every channel (each channel a different permutation of all of
// them) narrows to the byte the row converters give it, and the PNG of such a composite
// decodes to the pixels Qt's writer stores of the read-back image.
TEST_F(ExportTest, SixteenBitCompositesNarrowAsTheRowConvertersDo) {
    constexpr int kSide = 256;
    constexpr std::size_t kPixels = kSide * kSide;
    std::vector<std::uint8_t> halves(kPixels * 8);
    for (std::size_t i = 0; i < kPixels; ++i) {
        // There is one pixel for each 16-bit pattern. Multiplying by an odd number, xor and adding
        // a constant are one-to-one modulo 65536, so after the cast each channel still meets every
        // pattern once.
        const std::uint16_t h[4] = {
            static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i * 40503u),
            static_cast<std::uint16_t>(i ^ 0x5a5a), static_cast<std::uint16_t>(i * 9u + 0x3c00)};
        std::memcpy(&halves[8 * i], h, sizeof h);
    }
    std::vector<std::uint8_t> expected(kPixels * 4);
    float floats[gpu::kRowChunkPixels * 4];
    // Each pass converts a full chunk, so kRowChunkPixels must divide the 65536 pixels; otherwise
    // the last pass would run past both vectors.
    for (std::size_t i = 0; i < kPixels; i += gpu::kRowChunkPixels) {
        gpu::loadRowFloat4(gpu::PixelFormat::RGBA16Float,
                           reinterpret_cast<const std::byte*>(&halves[8 * i]), gpu::kRowChunkPixels,
                           floats);
        gpu::storeRowFloat4(gpu::PixelFormat::RGBA8Unorm, floats, gpu::kRowChunkPixels,
                            reinterpret_cast<std::byte*>(&expected[4 * i]));
    }
    const gpu::TexturePtr deep =
        makeComposite(*context_->device, gpu::PixelFormat::RGBA16Float, kSide, kSide, halves);
    const std::optional<QImage> read = readCompositeImage(*deep, ColorMode::rgb16, *context_);
    ASSERT_TRUE(read);
    ASSERT_EQ(imageBytes(*read, QImage::Format_RGBA8888_Premultiplied), expected);

    const std::optional<QByteArray> png =
        encodeImage(*deep, ColorMode::rgb16, ImageFileType::png, *context_);
    ASSERT_TRUE(png);
    // These pixels need not be valid premultiplied colours: pixel 41984 has green 1.0 and alpha 0.
    // The file is therefore compared with what Qt's writer makes of the same image, not with
    // expected.
    EXPECT_EQ(imageBytes(decode(*png), QImage::Format_RGBA8888),
              imageBytes(decode(encodeWithQt(*read, "png")), QImage::Format_RGBA8888));
}

TEST_F(ExportTest, FailuresGiveNoBytes) {
    // The composite's format does not belong to the colour mode.
    EXPECT_FALSE(encodeImage(*composite_, ColorMode::rgb16, ImageFileType::png, *context_));
    // 9 lies outside the file types 0 to 4 that ImageFileTypeTest pins below.
    EXPECT_FALSE(
        encodeImage(*composite_, ColorMode::rgb8, static_cast<ImageFileType>(9), *context_));
    // Each fault is armed right before the call that has to meet it; the last call can succeed
    // only if neither is still pending.
    context_->device->failNextTextureCreation();
    EXPECT_FALSE(encodeImage(*composite_, ColorMode::rgb8, ImageFileType::png, *context_));
    context_->device->failNextCommandBuffer();
    EXPECT_FALSE(encodeImage(*composite_, ColorMode::rgb8, ImageFileType::png, *context_));
    EXPECT_TRUE(encodeImage(*composite_, ColorMode::rgb8, ImageFileType::png, *context_));
}

// The numbers are written as literals, so a changed enumerator value in ImageFileType fails here.
TEST(ImageFileTypeTest, FormatsMapToTheirFileTypeNumbers) {
    EXPECT_EQ(static_cast<int>(fileTypeForFormat(ImageFileFormat::tiff)), 0);
    EXPECT_EQ(static_cast<int>(fileTypeForFormat(ImageFileFormat::bmp)), 1);
    EXPECT_EQ(static_cast<int>(fileTypeForFormat(ImageFileFormat::gif)), 2);
    EXPECT_EQ(static_cast<int>(fileTypeForFormat(ImageFileFormat::jpeg)), 3);
    EXPECT_EQ(static_cast<int>(fileTypeForFormat(ImageFileFormat::png)), 4);
}

}  // namespace
}  // namespace velvik::fileio
