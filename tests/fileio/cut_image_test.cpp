#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "FileioTestUtil.h"
#include "FormatFiles.h"
#include "fileio/GifWriter.h"
#include "fileio/ImageDecoder.h"
#include "fileio/ImageGate.h"
#include "gpu/AddressSpaceLimit.h"

// Image data that ends before the image does is refused as such in every format; an image whose
// data is whole opens even where what follows it is missing or damaged; and a large image of one
// flat colour, which costs its encoder next to nothing, still opens in every compressed format.
namespace velvik::fileio::cut_image_test {
namespace {

using namespace testing;

QImage noise(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
    }
    return image.convertToFormat(format);
}

QByteArray written(const QImage& image, const char* format,
                   const std::function<void(QImageWriter&)>& configure = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (configure)
        configure(writer);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QByteArray cut(const QByteArray& bytes, double fraction) {
    return bytes.left(static_cast<qsizetype>(static_cast<double>(bytes.size()) * fraction));
}

void progressive(QImageWriter& writer) {
    writer.setProgressiveScanWrite(true);
}

// The GIF with its first image's codes ending, well formed, after their first blocks: an empty
// block and the trailer follow.
QByteArray gifWithCodesEndingEarly(const QByteArray& gif, int blocks) {
    const auto byteAt = [&](qsizetype at) { return static_cast<std::uint8_t>(gif[at]); };
    const auto colourTable = [&](qsizetype flagsAt) {
        return (byteAt(flagsAt) & 0x80) ? 3 * (2 << (byteAt(flagsAt) & 7)) : 0;
    };
    qsizetype at = 13 + colourTable(10);
    while (byteAt(at) == 0x21) {  // extensions: an introducer, a label, then blocks
        at += 2;
        while (byteAt(at) != 0)
            at += 1 + byteAt(at);
        ++at;
    }
    at += 10 + colourTable(at + 9) + 1;  // the image's descriptor and its code size
    for (int block = 0; block < blocks; ++block)
        at += 1 + byteAt(at);
    return gif.left(at) + QByteArray("\0;", 2);
}

// The drawing's bytes, to compare two decodes.
std::vector<std::uint8_t> drawing(const IOResult<DecodedImage>& decoded) {
    const auto bytes = decoded->drawingBytes();
    return {bytes.begin(), bytes.end()};
}

TEST(CutImageTest, ImageDataThatEndsEarlyIsRefusedAsCutInEveryFormat) {
    const QImage picture = noise(96, 64);
    const QImage bits = picture.convertToFormat(QImage::Format_Mono);
    const QByteArray rle = rle8Rows(300, 20, true);
    const QByteArray png = written(picture, "png");
    const QByteArray xbm = written(bits, "xbm");
    const QByteArray progressiveJpeg = written(picture, "jpeg", progressive);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"PNG cut in its image data", cut(png, 0.6)},
        {"JPEG cut halfway through its scan", jpegCutInScan(written(noise(256, 256), "jpeg"), 0.5)},
        {"progressive JPEG cut in its first scan",
         jpegCutInScan(written(noise(256, 256), "jpeg", progressive), 0.5)},
        {"progressive JPEG cut before its last scan",
         progressiveJpeg.left(progressiveJpeg.lastIndexOf("\xFF\xDA"))},
        {"GIF cut in its codes", cut(writeGif(picture).value_or(QByteArray()), 0.5)},
        {"GIF whose codes end at an early last block",
         gifWithCodesEndingEarly(writeGif(picture).value_or(QByteArray()), 4)},
        {"BMP stored bottom up, rows missing", cut(written(picture, "bmp"), 0.8)},
        {"BMP stored top down, rows missing",
         bmpFile(96, -64, 24, 0, QByteArray(96 * 3 * 40, 'x'))},
        {"BMP run lengths cut", bmpFile(300, 20, 8, 1, rle.left(rle.size() / 2))},
        {"TIFF cut in its strips", cut(written(picture, "tiff"), 0.7)},
        {"WebP cut in its image chunk", cut(written(picture, "webp"), 0.6)},
        {"binary PPM cut", cut(written(picture, "ppm"), 0.7)},
        {"plain PGM cut", QByteArray("P2\n3 3\n255\n1 2 3\n4 5 6\n7 8")},
        {"XBM cut", cut(written(bits, "xbm"), 0.7)},
        {"XBM cut in its last value's digits", xbm.left(xbm.lastIndexOf("0x") + 3)},
        {"XBM cut after its last value's 0x", xbm.left(xbm.lastIndexOf("0x") + 2)},
        {"ICO cut in its bitmap", cut(written(picture, "ico"), 0.7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded = decodeImageData(c.bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), LoadFailureReason::truncatedImage);
        EXPECT_EQ(decoded.failureDescription(), "The file ends before its image data does.");
    }
    if (const QByteArray heic = encodeHeic(noise(64, 64)); !heic.isEmpty()) {
        const IOResult<DecodedImage> decoded = decodeImageData(cut(heic, 0.8));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failureReason(), LoadFailureReason::truncatedImage);
    }
}

// What follows whole image data (a PNG's end chunk and its check value, chunks after the image
// data, a JPEG's end marker, a GIF's last empty block and trailer) may be missing or damaged:
// the image opens as the whole file does, as other readers show it.
TEST(CutImageTest, WholeImageDataOpensWhateverFollowsIt) {
    const QImage picture = noise(40, 30);
    const QByteArray png = written(picture, "png");
    QByteArray damagedEnd = png;
    damagedEnd[damagedEnd.size() - 1] = static_cast<char>(damagedEnd.back() ^ 0x55);
    const QByteArray text = pngChunk("tEXt", QByteArray("Comment\0a long comment", 22));
    const QByteArray jpeg = written(picture, "jpeg");
    const QByteArray progressiveJpeg = written(picture, "jpeg", progressive);
    const QByteArray gif = writeGif(picture).value_or(QByteArray());
    const QByteArray xbm = written(picture.convertToFormat(QImage::Format_Mono), "xbm");
    const struct {
        const char* what;
        QByteArray whole, damaged;
    } cases[] = {
        {"PNG cut by a byte of its end chunk", png, png.left(png.size() - 1)},
        {"PNG cut by two bytes", png, png.left(png.size() - 2)},
        {"PNG cut by three bytes", png, png.left(png.size() - 3)},
        {"PNG cut by its end chunk's whole check value", png, png.left(png.size() - 4)},
        {"PNG without its end chunk", png, png.left(png.size() - 12)},
        {"PNG whose end chunk fails its check", png, damagedEnd},
        {"PNG with a chunk cut after its image data", png,
         png.left(png.size() - 12) + text.left(text.size() - 5)},
        {"JPEG without its end marker", jpeg, jpeg.left(jpeg.size() - 2)},
        {"JPEG with stray bytes after its first segment", jpeg,
         QByteArray(jpeg).insert(
             4 + (static_cast<std::uint8_t>(jpeg[4]) << 8 | static_cast<std::uint8_t>(jpeg[5])),
             QByteArray(3, '\0'))},
        {"progressive JPEG without its end marker", progressiveJpeg,
         progressiveJpeg.left(progressiveJpeg.size() - 2)},
        {"GIF without its trailer", gif, gif.left(gif.size() - 1)},
        {"XBM without the end of its array", xbm, xbm.left(xbm.lastIndexOf("0x") + 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> whole = decodeImageData(c.whole);
        ASSERT_TRUE(whole.ok());
        const IOResult<DecodedImage> damaged = decodeImageData(c.damaged);
        ASSERT_TRUE(damaged.ok()) << damaged.failureDescription().toStdString();
        EXPECT_EQ(damaged->width, whole->width);
        EXPECT_EQ(damaged->height, whole->height);
        EXPECT_EQ(drawing(damaged), drawing(whole));
    }
}

// One flat colour costs an encoder next to nothing: the bounds still hold such an image in
// every compressed format the import reads. At 8192 pixels a side; half that side under a
// sanitizer, where the test looks at the memory the decoders touch rather than at the bounds,
// and the whole side would cost minutes.
TEST(CutImageTest, ALargeFlatImageOpensInEveryCompressedFormat) {
    constexpr int kSide = gpu::testing::kUnderSanitizer ? 4096 : 8192;
    QImage flat(kSide, kSide, QImage::Format_RGB32);
    flat.fill(QColor(90, 160, 30));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"PNG", flatGreyPng(kSide, kSide)},
        {"JPEG", written(flat, "jpeg")},
        {"progressive JPEG", written(flat, "jpeg", progressive)},
        {"TIFF, LZW", written(flat, "tiff", [](QImageWriter& w) { w.setCompression(1); })},
        {"WebP, lossless", written(flat, "webp", [](QImageWriter& w) { w.setQuality(100); })},
        {"BMP, run lengths", bmpFile(kSide, kSide, 8, 1, rle8Rows(kSide, kSide, true))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IOResult<DecodedImage> decoded = decodeImageData(c.bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.failureDescription().toStdString();
        EXPECT_EQ(decoded->width, kSide);
        EXPECT_EQ(decoded->height, kSide);
    }
}

}  // namespace
}  // namespace velvik::fileio::cut_image_test
