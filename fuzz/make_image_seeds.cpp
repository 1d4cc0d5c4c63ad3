// Writes the seed corpus of image_import_fuzz into the folder given: one small image in each
// format the import reads, made with the codecs themselves or byte by byte, and kVariants fixed
// mutations of each (named after it with .0, .1, ...: bit flips, changed bytes, truncations,
// repeated ranges) so that replaying the corpus exercises broken input even without libFuzzer; its
// cuts (.cut30, .cut60, .cut90: the first 30, 60, 90% of it; .less1 to .less4: all but its last
// 1 to 4 bytes), image data that ends early and whole images with a damaged tail; and the import
// tests' tiny files that declare huge images or chunks (named hostile-...).

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <array>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "SeedFiles.h"
#include "fileio/FormatFiles.h"
#include "fileio/HostileImages.h"

#include "fileio/GifWriter.h"

namespace {

constexpr int kVariants = 40;

QByteArray mutate(QByteArray bytes, std::mt19937& random) {
    const auto pick = [&](qsizetype n) {
        return std::uniform_int_distribution<qsizetype>(0, n - 1)(random);
    };
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        switch (pick(4)) {
            case 0:
                bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                bytes[pick(bytes.size())] = static_cast<char>(pick(256));
                break;
            case 2:
                bytes.truncate(pick(bytes.size()) + 1);
                break;
            default: {
                const qsizetype from = pick(bytes.size());
                const QByteArray range = bytes.mid(from, pick(64) + 1);
                bytes.insert(pick(bytes.size()), range);
            }
        }
    }
    return bytes;
}

bool save(const QDir& dir, const QString& name, const QByteArray& bytes) {
    std::mt19937 random(static_cast<unsigned>(qHash(name)));
    bool ok = velvik::fuzz::writeSeed(dir, name, bytes);
    for (int i = 0; i < kVariants; ++i)
        ok &= velvik::fuzz::writeSeed(dir, name + "." + QString::number(i), mutate(bytes, random));
    for (const int percent : {30, 60, 90}) {
        ok &= velvik::fuzz::writeSeed(dir, name + ".cut" + QString::number(percent),
                                      bytes.left(bytes.size() * percent / 100));
    }
    for (int less = 1; less <= 4; ++less)
        ok &= velvik::fuzz::writeSeed(dir, name + ".less" + QString::number(less),
                                      bytes.left(bytes.size() - less));
    return ok;
}

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A progressive JPEG, written with libjpeg's standard progression by Qt's writer.
QByteArray progressiveJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// A plain (text) PPM of the image's colours.
QByteArray plainPpm(const QImage& image) {
    QByteArray text = "P3\n" + QByteArray::number(image.width()) + " " +
                      QByteArray::number(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            text += QByteArray::number(qRed(c)) + " " + QByteArray::number(qGreen(c)) + " " +
                    QByteArray::number(qBlue(c)) + "\n";
        }
    }
    return text;
}

// A 9 x 7 PNG whose samples are all byte, every row unfiltered, with extra chunks (each a type
// and its data) before the image data; interlaced rows come in Adam7's passes.
QByteArray pngOfBytes(int depth, int colourType, bool interlaced, char byte,
                      const std::vector<std::pair<const char*, QByteArray>>& chunks) {
    using namespace velvik::fileio::testing;
    constexpr int kWidth = 9, kHeight = 7;
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    QByteArray raw;
    for (const auto& [x0, y0, dx, dy] : interlaced
                                            ? std::vector(kAdam7Passes.begin(), kAdam7Passes.end())
                                            : std::vector<std::array<int, 4>>{{0, 0, 1, 1}}) {
        const int width = kWidth > x0 ? (kWidth - x0 + dx - 1) / dx : 0;
        for (int y = y0; y < kHeight && width > 0; y += dy)
            raw += '\0' + QByteArray((width * channels * depth + 7) / 8, byte);
    }
    QByteArray png = pngHeader(kWidth, kHeight, depth, colourType, interlaced);
    for (const auto& [type, data] : chunks)
        png += pngChunk(type, data);
    return png + pngChunk("IDAT", zlibCompressed(raw)) + pngChunk("IEND", {});
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::optional<QDir> folder = velvik::fuzz::seedFolder(argc, argv, "image_import_seeds");
    if (!folder)
        return argc != 2 ? 2 : 1;
    const QDir& dir = *folder;
    QImage image(9, 7, QImage::Format_ARGB32);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, qRgba(x * 28, y * 36, 128, y == 6 ? x * 28 : 255));
    }
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage palette = image.convertToFormat(QImage::Format_Indexed8);
    bool ok = true;
    ok &= save(dir, "rgba.png", encode(image, "png"));
    ok &= save(dir, "rgba16.png", encode(image.convertToFormat(QImage::Format_RGBA64), "png"));
    ok &= save(dir, "grey.png", encode(grey, "png"));
    ok &= save(dir, "palette.png", encode(palette, "png"));
    ok &= save(dir, "keyed16.png",
               pngOfBytes(16, 2, false, '\x12', {{"tRNS", QByteArray(6, '\x12')}}));
    ok &= save(dir, "palette2.png",
               pngOfBytes(2, 3, true, '\x1b',
                          {{"PLTE", QByteArray("\0\0\0\x50\x50\x50\xa0\xa0\xa0", 9)},
                           {"tRNS", QByteArray("\0\x80", 2)}}));
    ok &= save(dir, "photo.jpg", encode(image, "jpeg"));
    ok &= save(dir, "progressive.jpg", progressiveJpeg(image));
    ok &= save(dir, "scan.tif", encode(image, "tiff"));
    ok &= save(dir, "old.bmp", encode(palette, "bmp"));
    ok &= save(dir, "rle.bmp",
               velvik::fileio::testing::bmpFile(9, 7, 8, 1,
                                                velvik::fileio::testing::rle8Rows(9, 7, true)));
    ok &= save(dir, "web.webp", encode(image, "webp"));
    ok &= save(dir, "anim.gif", velvik::fileio::writeGif(image).value_or(QByteArray()));
    // The other formats the import reads, as Qt writes them.
    const QImage bits = image.convertToFormat(QImage::Format_Mono);
    ok &= save(dir, "icon.ico", encode(image, "ico"));
    ok &= save(dir, "photo.ppm", encode(image, "ppm"));
    ok &= save(dir, "photo.pgm", encode(grey, "pgm"));
    ok &= save(dir, "bits.pbm", encode(bits, "pbm"));
    ok &= save(dir, "plain.ppm", plainPpm(image));
    // A plain bitmap as netpbm writes it (bits without white space), a comment in its raster;
    // grey of 16 bits.
    ok &= save(dir, "plain.pbm", "P1\n9 7\n# bits\n" + QByteArray("010110100\n").repeated(7));
    ok &= save(dir, "deep.pgm", "P5\n9 7\n1000\n" + QByteArray(9 * 7 * 2, '\1'));
    ok &= save(dir, "bits.xbm", encode(bits, "xbm"));
    // X10's form, which Qt does not write: 16-bit values, written 0X, comments among them.
    ok &= save(dir, "words.xbm",
               "#define words_width 9\n#define words_height 7\nstatic short words_bits[] = {\n" +
                   QByteArray("0X01A5, /* a row */ ").repeated(7) + "};\n");
    ok &= save(dir, "pixmap.xpm", encode(palette, "xpm"));
    ok &= save(dir, "phone.wbmp", encode(bits, "wbmp"));
    // Files that declare far more than they hold, at the fuzz target's largest side, so that
    // the refusal before allocating is what they meet.
    for (const auto& hostile : velvik::fileio::testing::hostileImages(2048))
        ok &= velvik::fuzz::writeSeed(dir, QString("hostile-") + hostile.name, hostile.bytes);
    return ok ? 0 : 1;
}
