#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ColourFixtures.h"
#include "FileioTestUtil.h"
#include "HostileImages.h"
#include "fileio/GifWriter.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageGate.h"
#include "fileio/PngDecoder.h"
#include "gpu/AddressSpaceLimit.h"

namespace velvik::fileio {
namespace {

using gpu::testing::AddressSpaceRoom;

constexpr std::size_t kRoom = std::size_t{384} << 20;
constexpr std::uint32_t kSide = 16384;  // within the limits: only the bytes refuse it

// The hostile files of every format, and those made with fixtures of these tests.
std::vector<testing::HostileImage> everyHostileImage() {
    std::vector<testing::HostileImage> images = testing::hostileImages(kSide);
    images.push_back(
        {"cmyk-jpeg-with-profile-header-only.jpg",
         testing::withJpegSize(testing::cmykJpeg({{0, 51, 102, 153}}, testing::cmykProfile()),
                               kSide, kSide),
         LoadFailureReason::notAnImage});
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkYellow);
    if (const QByteArray heic = testing::encodeHeic(small); !heic.isEmpty()) {
        images.push_back({"heif-extents-only.heic", testing::withHeifSize(heic, kSide, kSide),
                          LoadFailureReason::notAnImage});
    }
    return images;
}

// A small valid file of each format still opens within the room: the limit alone refuses
// nothing.
std::vector<std::pair<const char*, QByteArray>> smallValidImages() {
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90, 255));
    std::vector<std::pair<const char*, QByteArray>> files;
    for (const char* format : {"png", "jpeg", "tiff", "bmp", "webp", "ico", "ppm", "xpm"})
        files.emplace_back(format, testing::encodeWithQt(image, format));
    const QImage bits = image.convertToFormat(QImage::Format_Mono);
    for (const char* format : {"pbm", "xbm", "wbmp"})
        files.emplace_back(format, testing::encodeWithQt(bits, format));
    files.emplace_back("gif", writeGif(image).value_or(QByteArray()));
    return files;
}

// Every tiny file that declares a huge image or a huge chunk is refused with its reason, by
// each entry point, within a few hundred megabytes of address space: nothing is allocated for
// what it claims. (Before, a reader allocated gigabytes for the claim and failed for want of
// memory, or decoded an image of mostly nothing.) The few whose damage lies past whole image
// data open, as the general reader opens them.
TEST(HostileImageTest, TinyFilesClaimingHugeImagesAreRefusedInBoundedMemory) {
    const std::vector<testing::HostileImage> images = everyHostileImage();
    const std::vector<std::pair<const char*, QByteArray>> valid = smallValidImages();
    const QTemporaryDir dir;
    std::vector<QString> paths;
    for (const testing::HostileImage& image : images)
        paths.push_back(testing::writeFixture(dir, image.name, image.bytes));
    // Each format's reader is loaded once before the limit.
    for (const auto& [format, bytes] : valid)
        ASSERT_TRUE(decodeImageData(bytes).ok()) << format;

    const AddressSpaceRoom room(kRoom);
    for (const auto& [format, bytes] : valid)
        EXPECT_TRUE(decodeImageData(bytes).ok()) << format << " under the limit";
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i].name);
        const std::optional<LoadFailureReason> refusal = images[i].refusal;
        EXPECT_LT(images[i].bytes.size(), 256 * 1024);
        const auto expect = [&](const IOResult<DecodedImage>& decoded) {
            ASSERT_EQ(decoded.ok(), !refusal);
            if (refusal) {
                EXPECT_EQ(decoded.failureReason(), *refusal);
            }
        };
        // Refused by the gate itself, before any decoder allocates for the claim: under the
        // limit, a decoder's failed allocation would look the same from outside.
        if (refusal) {
            const IOResult<GatePass> pass = passImageGate(images[i].bytes, {});
            ASSERT_FALSE(pass.ok());
            EXPECT_EQ(pass.failureReason(), *refusal);
        }
        expect(decodeImageData(images[i].bytes));
        expect(decodeImageFile(paths[i]));
        // As an import decodes: into memory of its own, which is never asked for a refused file.
        bool asked = false;
        expect(decodeImageFileInto(
            paths[i],
            [&](std::int64_t, std::int64_t, ColorMode) -> std::optional<DrawingDestination> {
                asked = true;
                return std::nullopt;
            }));
        if (refusal) {
            EXPECT_FALSE(asked);
        }
        // A PNG's damage is the decoder's own verdict, not handed on to the general reader.
        if (refusal && images[i].bytes.startsWith("\x89PNG")) {
            const std::optional<IOResult<QImage>> png = decodeCommonPng(images[i].bytes, {}, false);
            ASSERT_TRUE(png.has_value());
            ASSERT_FALSE(png->ok());
            EXPECT_EQ(png->failureReason(), LoadFailureReason::notAnImage);
        }
    }
}

}  // namespace
}  // namespace velvik::fileio
