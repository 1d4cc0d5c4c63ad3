#include "fileio/ImageDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <optional>

#include "fileio/ColorModeDetection.h"
#include "fileio/HeifDecoder.h"
#include "fileio/SourceTraits.h"

namespace velvik::fileio {
namespace {

bool sizeInRange(QSize size, const DecodeLimits& limits) {
    return size.width() >= 1 && size.height() >= 1 && size.width() <= limits.maxSide &&
           size.height() <= limits.maxSide;
}

// Qt keeps its reader allocation limit process-wide, in whole megabytes; every read sets it
// to the caller's bound first (only when it differs, so that concurrent reads with the
// usual limits never write it).
void applyAllocationLimit(const DecodeLimits& limits) {
    const std::int64_t megabytes =
        std::clamp<std::int64_t>((limits.maxDecodedBytes + (1 << 20) - 1) >> 20, 1, INT32_MAX);
    if (QImageReader::allocationLimit() != megabytes)
        QImageReader::setAllocationLimit(static_cast<int>(megabytes));
}

struct SourceImage {
    QImage image;
    SourceTraits traits;
};

IOResult<SourceImage> readWithQt(const QByteArray& bytes, const QByteArray& formatHint,
                                 const DecodeLimits& limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return LoadFailureReason::notAnImage;
    // The content decides the format; the extension is the fallback for formats that have
    // no signature to recognise.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() && !formatHint.isEmpty()) {
        buffer.seek(0);
        reader.setFormat(formatHint);
    }
    // Photos are shown upright, as every image viewer shows them.
    reader.setAutoTransform(true);
    // Bound the image before its pixels are decoded; a reader that cannot tell its size
    // early is still held by the allocation limit and the check after decoding.
    const QSize headerSize = reader.size();
    if (headerSize.isValid() && !sizeInRange(headerSize, limits))
        return LoadFailureReason::tooLarge;
    applyAllocationLimit(limits);
    SourceImage source;
    if (!reader.read(&source.image))
        return LoadFailureReason::notAnImage;
    if (!sizeInRange(source.image.size(), limits))
        return LoadFailureReason::tooLarge;
    source.traits = sniffSourceTraits(bytes);
    return source;
}

// Converts the decoded image into the drawing buffer: sRGB, 8-bit premultiplied RGBA.
std::optional<QImage> drawInSrgb(QImage image) {
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb)
        image.convertToColorSpace(srgb);
    QImage drawing = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (drawing.isNull() || drawing.bytesPerLine() != drawing.width() * 4)
        return std::nullopt;
    return drawing;
}

IOResult<DecodedImage> decode(const QByteArray& bytes, const QByteArray& formatHint,
                              const DecodeLimits& limits) {
    std::optional<SourceImage> source;
    if (looksLikeHeif(bytes)) {
        if (auto heif = decodeHeif(bytes, limits))
            source = SourceImage{std::move(heif->image), heif->traits};
        else
            return LoadFailureReason::notAnImage;
    } else {
        IOResult<SourceImage> read = readWithQt(bytes, formatHint, limits);
        if (!read)
            return read.failure();
        source = std::move(read).value();
    }

    DecodedImage decoded;
    decoded.width = source->image.width();
    decoded.height = source->image.height();
    decoded.colorMode = detectColorMode(source->image, source->traits);
    std::optional<QImage> drawing = drawInSrgb(std::move(source->image));
    if (!drawing)
        return LoadFailureReason::tooLarge;  // no memory for the sRGB drawing
    decoded.drawing = std::move(*drawing);
    return decoded;
}

}  // namespace

IOResult<DecodedImage> decodeImageFile(const QString& path, const DecodeLimits& limits) {
    // Only regular files: a device or a pipe could feed the reader without end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return LoadFailureReason::unreadableFile;
    if (file.size() > limits.maxFileBytes)
        return LoadFailureReason::tooLarge;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return LoadFailureReason::unreadableFile;
    if (bytes.isEmpty())
        return LoadFailureReason::notAnImage;
    // The extension is a hint only: content that does not match it is still recognised.
    return decode(bytes, QFileInfo(path).suffix().toLower().toLatin1(), limits);
}

IOResult<DecodedImage> decodeImageData(const QByteArray& bytes, const DecodeLimits& limits) {
    if (bytes.isEmpty())
        return LoadFailureReason::notAnImage;
    if (bytes.size() > limits.maxFileBytes)
        return LoadFailureReason::tooLarge;
    return decode(bytes, {}, limits);
}

}  // namespace velvik::fileio
