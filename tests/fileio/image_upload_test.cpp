/*
 * Uploads a decoded 4 x 3 image into a layer texture and looks at the bytes stored there.
 * smallImage gives the pixels, makeLayer a texture in the format of a colour mode, uploadImage
 * fills it and bytesOf reads the storage: a plain copy for rgb8, converted values for the other
 * modes. The fault cases then break one step or precondition at a time, and each has to end in
 * loadFailed.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

#include "FileioTestUtil.h"
#include "fileio/ImageUpload.h"
#include "gpu/Half.h"

namespace velvik::fileio {
namespace {

using namespace testing;

// A 4 x 3 decoded image whose pixel (x, y) is grey 60x + 20y with alpha 255, except (3, 2)
// which is half-transparent red, premultiplied.
DecodedImage smallImage() {
    DecodedImage image;
    image.width = 4;
    image.height = 3;
    image.drawing = QImage(4, 3, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = image.drawing.scanLine(y) + 4 * x;
            // At most 60 * 3 + 20 * 2 = 220, so the cast loses nothing.
            const auto grey = static_cast<std::uint8_t>(60 * x + 20 * y);
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
    // Byte 12 starts the fourth pixel of the row, at 4 bytes each. Full red at alpha 128 is stored
    // as 128.
    std::uint8_t* red = image.drawing.scanLine(2) + 12;
    red[0] = 128, red[1] = 0, red[2] = 0, red[3] = 128;
    return image;
}

// The default size is that of smallImage; the wrongSize fault passes another.
gpu::TexturePtr makeLayer(const gpu::GpuContext& context, ColorMode mode, std::int64_t width = 4,
                          std::int64_t height = 3) {
    return context.device->makeTexture(
        {layerPixelFormat(mode), width, height, gpu::StorageMode::Private,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
}

std::vector<std::uint8_t> bytesOf(const gpu::Texture& texture) {
    // Reads the test device's storage directly, so even a Private texture needs no blit.
    const auto* data = reinterpret_cast<const std::uint8_t*>(texture.deviceData());
    return {data, data + texture.byteSize()};
}

TEST(ImageUploadTest, Rgb8IsACopyOfTheDrawingBuffer) {
    const auto context = makeTestContext();
    const DecodedImage image = smallImage();
    const gpu::TexturePtr layer = makeLayer(*context, ColorMode::rgb8);
    ASSERT_TRUE(uploadImage(image, *layer, ColorMode::rgb8, *context).ok());
    const std::vector<std::uint8_t> expected(image.drawingBytes().begin(),
                                             image.drawingBytes().end());
    EXPECT_EQ(bytesOf(*layer), expected);
}

TEST(ImageUploadTest, OtherModesAreConvertedFromRgb8) {
    if (!hasConversionKernel())
        GTEST_SKIP() << "the kernel library has no convertTexture yet";
    const auto context = makeTestContext();
    const DecodedImage image = smallImage();

    const gpu::TexturePtr rgb16 = makeLayer(*context, ColorMode::rgb16);
    ASSERT_TRUE(uploadImage(image, *rgb16, ColorMode::rgb16, *context).ok());
    const std::vector<std::uint8_t> rgb16Bytes = bytesOf(*rgb16);
    for (std::size_t i = 0; i < 12 * 4; ++i) {
        std::uint16_t half;
        std::memcpy(&half, rgb16Bytes.data() + 2 * i, 2);
        // Just below 1 a half-float step is about 0.12 on the 0 to 255 scale, so 0.3 allows for
        // its rounding and still stays below half an 8-bit step.
        EXPECT_NEAR(gpu::halfToFloat(half) * 255.0f, image.drawingBytes()[i], 0.3f) << "at " << i;
    }

    // Grey pixels keep their grey value; alpha is carried over.
    const gpu::TexturePtr grey8 = makeLayer(*context, ColorMode::grayscale8);
    ASSERT_TRUE(uploadImage(image, *grey8, ColorMode::grayscale8, *context).ok());
    const std::vector<std::uint8_t> greyBytes = bytesOf(*grey8);
    // Two bytes a pixel, grey then alpha. Pixel (1, 1) is number 1 * 4 + 1 = 5, and its grey is 60
    // + 20 = 80.
    EXPECT_EQ(greyBytes[2 * 5], 80);  // pixel (1, 1)
    EXPECT_EQ(greyBytes[2 * 5 + 1], 255);
    EXPECT_EQ(greyBytes[2 * 11 + 1], 128);  // the half-transparent pixel

    const gpu::TexturePtr grey16 = makeLayer(*context, ColorMode::grayscale16);
    ASSERT_TRUE(uploadImage(image, *grey16, ColorMode::grayscale16, *context).ok());
    std::uint16_t grey16Pixel[2];
    std::memcpy(grey16Pixel, grey16->deviceData() + 4 * 5, 4);
    // 257 = 65535 / 255, so 80 widens to exactly 20560 and 255 to 65535.
    EXPECT_EQ(grey16Pixel[0], 80 * 257);
    EXPECT_EQ(grey16Pixel[1], 65535);
}

// The first three make the device or the conversion fail; the last two pair the image with a layer
// that does not fit it.
enum class Fault { stagingTexture, commandBuffer, conversion, wrongSize, wrongFormat };

struct UploadFaultCase {
    const char* name;
    ColorMode mode;
    Fault fault;
};

class UploadFaultTest : public ::testing::TestWithParam<UploadFaultCase> {};

TEST_P(UploadFaultTest, FailsWithLoadFailed) {
    const UploadFaultCase& c = GetParam();
    const auto context = makeTestContext(c.fault == Fault::conversion);
    // The layer's mode differs from c.mode only for wrongFormat, which therefore needs a case
    // whose mode is not rgb16.
    gpu::TexturePtr layer =
        c.fault == Fault::wrongSize
            ? makeLayer(*context, c.mode, 4, 4)
            : makeLayer(*context, c.fault == Fault::wrongFormat ? ColorMode::rgb16 : c.mode);
    ASSERT_TRUE(layer);
    // Armed only once the layer exists; any earlier, makeLayer would take the fault instead of the
    // upload.
    if (c.fault == Fault::stagingTexture)
        context->device->failNextTextureCreation();
    if (c.fault == Fault::commandBuffer)
        context->device->failNextCommandBuffer();
    const IOStatus status = uploadImage(smallImage(), *layer, c.mode, *context);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), DocumentIOError::loadFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFaultTest,
    ::testing::Values(
        UploadFaultCase{"rgb8_no_staging", ColorMode::rgb8, Fault::stagingTexture},
        UploadFaultCase{"rgb8_no_command_buffer", ColorMode::rgb8, Fault::commandBuffer},
        UploadFaultCase{"grey8_no_staging", ColorMode::grayscale8, Fault::stagingTexture},
        UploadFaultCase{"grey8_no_command_buffer", ColorMode::grayscale8, Fault::commandBuffer},
        UploadFaultCase{"rgb16_no_command_buffer", ColorMode::rgb16, Fault::commandBuffer},
        UploadFaultCase{"grey16_conversion_incomplete", ColorMode::grayscale16, Fault::conversion},
        UploadFaultCase{"rgb16_conversion_incomplete", ColorMode::rgb16, Fault::conversion},
        UploadFaultCase{"rgb8_wrong_size", ColorMode::rgb8, Fault::wrongSize},
        UploadFaultCase{"rgb8_wrong_format", ColorMode::rgb8, Fault::wrongFormat}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvik::fileio
