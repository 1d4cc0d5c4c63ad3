#include <gtest/gtest.h>
#include <malloc.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DecoderFixtures.h"
#include "FileioTestUtil.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ZeroedImage.h"
#include "gpu/AddressSpaceLimit.h"

// No decoded image holds bytes its decoder did not write: where a reader leaves pixels
// unwritten, they are zero, never what the memory held before. Checked by filling the memory
// the allocator hands out with one byte, then another (glibc's M_PERTURB): a decode that shows
// any of it differs between the two.
namespace velvik::fileio {
namespace {

using namespace testing;

// While it lives, memory fresh from malloc (not calloc) is filled with ~byte.
class AllocatorFill {
public:
    explicit AllocatorFill(int byte) { mallopt(M_PERTURB, byte); }
    ~AllocatorFill() { mallopt(M_PERTURB, 0); }
    AllocatorFill(const AllocatorFill&) = delete;
    AllocatorFill& operator=(const AllocatorFill&) = delete;
};

TEST(ZeroedImageTest, StartsZeroWhateverTheAllocatorHandsOut) {
    const AllocatorFill fill(0x5A);
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_Grayscale16, QImage::Format_Indexed8,
          QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGBX64, QImage::Format_Mono}) {
        for (const QSize size : {QSize(37, 23), QSize(1000, 700)}) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(size.width()));
            const QImage image = zeroedImage(size, format);
            ASSERT_EQ(image.size(), size);
            ASSERT_EQ(image.format(), format);
            EXPECT_EQ(image.bytesPerLine(), QImage(size, format).bytesPerLine());
            const uchar* bits = image.constBits();
            EXPECT_TRUE(
                std::all_of(bits, bits + image.sizeInBytes(), [](uchar b) { return b == 0; }));
        }
    }
    EXPECT_TRUE(zeroedImage(QSize(0, 5), QImage::Format_RGB32).isNull());
    EXPECT_TRUE(zeroedImage(QSize(5, 5), QImage::Format_Invalid).isNull());
}

struct Outcome {
    bool ok = false;
    std::optional<LoadFailureReason> reason;
    std::vector<std::uint8_t> drawing;
};

Outcome decodedWithMemoryFilled(const QByteArray& bytes, int byte) {
    const AllocatorFill fill(byte);
    const IOResult<DecodedImage> decoded = decodeImageData(bytes);
    Outcome outcome;
    outcome.ok = decoded.ok();
    if (!decoded.ok()) {
        outcome.reason = decoded.failureReason();
        return outcome;
    }
    const auto drawing = decoded->drawingBytes();
    outcome.drawing.assign(drawing.begin(), drawing.end());
    return outcome;
}

// Every route, whole and cut at several points: each file is refused, or opens with the same
// bytes whatever the memory held. Among them the BMPs whose pixel array's offset points into
// their headers, whose rows the reader reads from after the palette and runs short of.
TEST(ZeroedImageTest, NoRouteShowsBytesItsDecoderDidNotWrite) {
    if (gpu::testing::kUnderSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator does not fill fresh memory on request";
    for (const testing::DecoderFixture& file : testing::decoderFixtures()) {
        if (file.bytes.isEmpty())
            continue;  // no encoder for it here
        const qsizetype size = file.bytes.size();
        for (const qsizetype length :
             {size, size - 1, size - 4, size * 19 / 20, size * 4 / 5, size / 2}) {
            SCOPED_TRACE(std::string(file.what) + ", " + std::to_string(length) + " of " +
                         std::to_string(size) + " bytes");
            const QByteArray bytes = file.bytes.left(length);
            const Outcome first = decodedWithMemoryFilled(bytes, 0x5A);
            const Outcome second = decodedWithMemoryFilled(bytes, 0xA5);
            ASSERT_EQ(first.ok, second.ok);
            EXPECT_EQ(first.reason, second.reason);
            if (first.drawing != second.drawing) {
                const auto at = std::mismatch(first.drawing.begin(), first.drawing.end(),
                                              second.drawing.begin());
                ADD_FAILURE() << "the drawings differ from byte "
                              << (at.first - first.drawing.begin());
            }
        }
    }
}

}  // namespace
}  // namespace velvik::fileio
