// Writes the seed corpus of image_import_fuzz into the folder given: one small image in each
// format the import reads, made with the codecs themselves, and kVariants fixed mutations of
// each (named after it with .0, .1, ...: bit flips, changed bytes, truncations, repeated
// ranges) so that replaying the corpus exercises broken input even without libFuzzer; and the
// import tests' tiny files that declare huge images or chunks (named hostile-...).

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <random>

#include "SeedFiles.h"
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
    return ok;
}

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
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
    ok &= save(dir, "photo.jpg", encode(image, "jpeg"));
    ok &= save(dir, "scan.tif", encode(image, "tiff"));
    ok &= save(dir, "old.bmp", encode(palette, "bmp"));
    ok &= save(dir, "web.webp", encode(image, "webp"));
    ok &= save(dir, "anim.gif", velvik::fileio::writeGif(image).value_or(QByteArray()));
    // Files that declare far more than they hold, at the fuzz target's largest side, so that
    // the refusal before allocating is what they meet.
    for (const auto& hostile : velvik::fileio::testing::hostileImages(2048))
        ok &= velvik::fuzz::writeSeed(dir, QString("hostile-") + hostile.name, hostile.bytes);
    return ok ? 0 : 1;
}
