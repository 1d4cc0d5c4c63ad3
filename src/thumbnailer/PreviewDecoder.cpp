#include "thumbnailer/PreviewDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace velvik::thumbnailer {

namespace {

DecodedPreview failure(std::string message) {
    DecodedPreview result;
    result.message = std::move(message);
    return result;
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
