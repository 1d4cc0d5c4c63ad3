#include "thumbnailer/PreviewDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>

namespace velvik::thumbnailer {

namespace {

DecodedPreview failure(std::string message) {
    DecodedPreview result;
    result.message = std::move(message);
    return result;
}

// Whether every chunk of a PNG lies within its bytes. The PNG library allocates (and clears)
// a chunk's claimed length before it finds the bytes missing: gigabytes for a chunk of a few
// bytes that claims 2 GiB. Every chunk whose length and type are there is checked, even where
// the bytes end before its CRC; bytes that end before a chunk's length and type are left to it.
bool chunksWithinBytes(const QByteArray& bytes) {
    const auto byteAt = [&](qsizetype at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]));
    };
    for (qsizetype at = 8; at <= bytes.size() - 8;) {
        const std::uint32_t length =
            byteAt(at) << 24 | byteAt(at + 1) << 16 | byteAt(at + 2) << 8 | byteAt(at + 3);
        if (length > 0x7FFFFFFFu ||
            std::uint64_t{length} + 12 > static_cast<std::uint64_t>(bytes.size() - at))
            return false;
        if (bytes.sliced(at + 4, 4) == "IEND")
            break;
        at += 12 + static_cast<qsizetype>(length);
    }
    return true;
}

}  // namespace

DecodedPreview decodePreview(const QByteArray& bytes, int maxSide) {
    QByteArray data = bytes;  // shares the bytes; QBuffer needs a non-const array
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return failure("preview.png cannot be read");
    }

    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead()) {
        return failure("preview.png is not a PNG image");
    }

    if (!chunksWithinBytes(bytes)) {
        return failure("preview.png is damaged: a chunk runs past its end");
    }

    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0) {
        return failure("preview.png has no valid image size");
    }
    if (size.width() > maxSide || size.height() > maxSide) {
        return failure("preview.png is " + std::to_string(size.width()) + "x" +
                       std::to_string(size.height()) + " pixels, more than " +
                       std::to_string(maxSide) + " on a side");
    }

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return failure("preview.png does not decode: " + reader.errorString().toStdString());
    }
    DecodedPreview result;
    result.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.image.isNull()) {
        return failure("preview.png cannot be converted");
    }
    return result;
}

}  // namespace velvik::thumbnailer
