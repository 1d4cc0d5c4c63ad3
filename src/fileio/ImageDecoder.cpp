#include "fileio/ImageDecoder.h"

#include <tbb/parallel_for.h>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include "fileio/CmykJpegDecoder.h"
#include "fileio/ColorModeDetection.h"
#include "fileio/HeifDecoder.h"
#include "fileio/IccConversion.h"
#include "fileio/ImageClaims.h"
#include "fileio/PngDecoder.h"
#include "fileio/SourceTraits.h"
#include "fileio/TiffDecoder.h"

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
    // The decoder has already turned the image by the file's orientation.
    bool oriented = false;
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
    // Photos are shown upright, as every image viewer shows them. Qt's reader knows the
    // orientation of JPEG and TIFF files; the others are turned after decoding.
    reader.setAutoTransform(true);
    // Bound the image before its pixels are decoded; a reader that cannot tell its size
    // early is still held by the allocation limit and the check after decoding.
    const QSize headerSize = reader.size();
    if (headerSize.isValid() && !sizeInRange(headerSize, limits))
        return LoadFailureReason::tooLarge;
    // A file too small for the image it declares is damage, refused before the reader
    // allocates for it.
    if (headerSize.isValid() &&
        !imageClaimsFitBytes(reader.format(), headerSize.width(), headerSize.height(), bytes)) {
        return LoadFailureReason::notAnImage;
    }
    applyAllocationLimit(limits);
    SourceImage source;
    if (!reader.read(&source.image))
        return LoadFailureReason::notAnImage;
    if (!sizeInRange(source.image.size(), limits))
        return LoadFailureReason::tooLarge;
    source.oriented = reader.transformation() != QImageIOHandler::TransformationNone;
    return source;
}

// A CMYK JPEG with its own profile is converted through that profile; Qt's reader would
// take the samples as plain inverted CMYK, off by dozens of levels. Without a usable
// profile, Qt's plain conversion stays.
IOResult<SourceImage> readImage(const QByteArray& bytes, const QByteArray& formatHint,
                                const DecodeLimits& limits) {
    SourceTraits traits = sniffSourceTraits(bytes);
    // TIFF files are read by libtiff under our own limits, never by Qt's reader, which gives
    // libtiff none.
    if (looksLikeTiff(bytes)) {
        IOResult<TiffImage> tiff = decodeTiff(bytes, limits);
        if (!tiff)
            return tiff.failure();
        traits.paletteIsGrey = tiff.value().paletteIsGrey;
        return SourceImage{std::move(tiff.value().image), std::move(traits), true};
    }
    if (traits.cmyk && !traits.iccProfile.isEmpty()) {
        if (std::optional<QImage> image = decodeCmykJpeg(bytes, traits.iccProfile, limits))
            return SourceImage{std::move(*image), traits, false};
    }
    // The common PNG files never get here: decode has tried them first.
    IOResult<SourceImage> source = readWithQt(bytes, formatHint, limits);
    if (!source)
        return source;
    SourceImage read = std::move(source).value();
    read.traits = traits;
    return read;
}

// Gives the image the colour space its file means where Qt's reader missed it: a profile
// Qt's parser rejects is applied with Little CMS, whatever Qt guessed without it (one
// neither can read leaves the pixels as they are), and a PNG's gAMA of 1/2.2 with sRGB
// chromaticities is sRGB, not a plain 2.2 power curve (which would darken the shadows).
void applyEmbeddedColour(QImage& image, const SourceTraits& traits) {
    if (!traits.iccProfile.isEmpty() && !QColorSpace::fromIccProfile(traits.iccProfile).isValid()) {
        if (std::optional<QImage> converted = convertToSrgb(image, traits.iccProfile))
            image = std::move(*converted);
    } else if (traits.gammaMeansSrgb) {
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    }
}

// Turns the image as an EXIF orientation (1...8) asks: mirror first, then a quarter turn
// clockwise, as the EXIF numbers are defined.
QImage orient(QImage image, int orientation) {
    const bool mirror =
        orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5 || orientation == 8;
    const bool quarterTurn = orientation >= 5;
    if (mirror || flip)
        image = std::move(image).mirrored(mirror, flip);
    if (quarterTurn)
        image = image.transformed(QTransform().rotate(90));
    return image;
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

// The drawing and colour mode of a decoded image.
IOResult<DecodedImage> finishDecoding(std::optional<SourceImage> source) {
    DecodedImage decoded;
    // The colour mode follows the samples as the file stores them.
    decoded.colorMode = detectColorMode(source->image, source->traits);
    applyEmbeddedColour(source->image, source->traits);
    std::optional<QImage> drawing = drawInSrgb(std::move(source->image));
    if (!drawing)
        return LoadFailureReason::tooLarge;  // no memory for the sRGB drawing
    if (!source->oriented)
        drawing = orient(std::move(*drawing), source->traits.exifOrientation);
    decoded.drawing = std::move(*drawing);
    decoded.width = decoded.drawing.width();
    decoded.height = decoded.drawing.height();
    return decoded;
}

// The PNG files the common decoder takes (the most usual and the largest); nullopt for
// anything else.
std::optional<IOResult<DecodedImage>> decodeCommonImage(QByteArrayView bytes,
                                                        const DecodeLimits& limits) {
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return std::nullopt;
    SourceTraits traits = sniffSourceTraits(bytes);
    std::optional<IOResult<QImage>> png = decodeCommonPng(bytes, limits, traits.gammaMeansSrgb);
    if (!png)
        return std::nullopt;
    if (!*png)
        return IOResult<DecodedImage>(png->failure());
    return finishDecoding(SourceImage{std::move(*png).value(), std::move(traits), false});
}

// The same, with the drawing written straight into makeDestination's memory where no step
// after decoding changes the pixels (a PNG turned by its EXIF orientation gets a drawing of
// its own). The file's bytes serve the decoder as scratch memory: they are unspecified
// afterwards, so a file left to the general reader must be read again.
std::optional<IOResult<DecodedImage>> decodeCommonImageInto(
    std::span<std::uint8_t> file, const DecodeLimits& limits,
    const MakeDrawingDestination& makeDestination) {
    const QByteArrayView bytes(file.data(), static_cast<qsizetype>(file.size()));
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return std::nullopt;
    const SourceTraits traits = sniffSourceTraits(bytes);
    if (traits.exifOrientation > 1)
        return decodeCommonImage(bytes, limits);
    // The header alone decides: the common decoder's drawing format (8-bit RGBA) adds nothing
    // to it, as it adds nothing when finishDecoding looks at the decoded image. Nor does the
    // colour: the common decoder takes only sRGB files and those without colour information,
    // which stay as they are.
    const ColorMode colorMode = detectColorMode(QImage(), traits);
    DecodedImage decoded;
    decoded.colorMode = colorMode;
    switch (decodeCommonPngInto(file, limits, traits.gammaMeansSrgb,
                                [&](std::int64_t width, std::int64_t height) {
                                    decoded.width = width;
                                    decoded.height = height;
                                    return makeDestination(width, height, colorMode);
                                })) {
        case PngOutcome::decoded:
            return IOResult<DecodedImage>(std::move(decoded));
        case PngOutcome::tooLarge:
            return IOResult<DecodedImage>(LoadFailureReason::tooLarge);
        case PngOutcome::damaged:
            return IOResult<DecodedImage>(LoadFailureReason::notAnImage);
        case PngOutcome::generalReader:
            break;
    }
    return std::nullopt;
}

// Whether decode tries the common decoder first: not again for a file it has just declined.
enum class CommonDecoder { tryFirst, declined };

IOResult<DecodedImage> decode(const QByteArray& bytes, const QByteArrayView formatHint,
                              const DecodeLimits& limits,
                              CommonDecoder common = CommonDecoder::tryFirst) {
    if (common == CommonDecoder::tryFirst) {
        if (std::optional<IOResult<DecodedImage>> decoded = decodeCommonImage(bytes, limits))
            return std::move(*decoded);
    }
    std::optional<SourceImage> source;
    if (looksLikeHeif(bytes)) {
        // libheif applies the file's own rotation and mirroring.
        if (auto heif = decodeHeif(bytes, limits))
            source = SourceImage{std::move(heif->image), heif->traits, true};
        else
            return LoadFailureReason::notAnImage;
    } else {
        IOResult<SourceImage> read = readImage(bytes, formatHint.toByteArray(), limits);
        if (!read)
            return read.failure();
        source = std::move(read).value();
    }
    return finishDecoding(std::move(source));
}

// Reads the first size bytes of the file into out, in pieces on every core: copying hundreds of
// megabytes out of the system's cache is work for more than one core.
bool readInPieces(QFile& file, std::uint8_t* out, std::size_t size) {
    const int descriptor = file.handle();
    if (descriptor < 0) {
        const auto bytes = static_cast<qint64>(size);
        return file.read(reinterpret_cast<char*>(out), bytes) == bytes;
    }
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    std::atomic<bool> complete = true;
    tbb::parallel_for(std::size_t{0}, (size + kPiece - 1) / kPiece, [&](std::size_t piece) {
        std::size_t at = piece * kPiece;
        const std::size_t end = std::min(size, at + kPiece);
        while (at < end) {
            const ssize_t got = ::pread(descriptor, out + at, end - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                complete = false;  // an error, or the file has become shorter
                return;
            }
            at += static_cast<std::size_t>(got);
        }
    });
    return complete;
}

// decodeImageFile, with the common PNG files' drawing in makeDestination's memory where one is
// given.
IOResult<DecodedImage> decodeFile(const QString& path, const DecodeLimits& limits,
                                  const MakeDrawingDestination* makeDestination) {
    // Only regular files: a device or a pipe could feed the reader without end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return LoadFailureReason::unreadableFile;
    if (file.size() > limits.maxFileBytes)
        return LoadFailureReason::tooLarge;
    const QByteArray formatHint = QFileInfo(path).suffix().toLower().toLatin1();
    // A PNG is read into memory that takes huge pages (the file may be hundreds of megabytes)
    // and tried with the common decoder first.
    CommonDecoder common = CommonDecoder::tryFirst;
    if (file.peek(8) == QByteArrayView("\x89PNG\r\n\x1a\n")) {
        const auto size = static_cast<std::size_t>(file.size());
        LargeBuffer contents = allocateLarge(size);
        if (!contents)
            return LoadFailureReason::tooLarge;
        if (!readInPieces(file, contents.get(), size))
            return LoadFailureReason::unreadableFile;
        const QByteArrayView bytes(contents.get(), static_cast<qsizetype>(size));
        std::optional<IOResult<DecodedImage>> decoded =
            makeDestination
                ? decodeCommonImageInto(std::span(contents.get(), size), limits, *makeDestination)
                : decodeCommonImage(bytes, limits);
        if (decoded)
            return std::move(*decoded);
        contents.reset();
        if (!file.seek(0))
            return LoadFailureReason::unreadableFile;
        common = CommonDecoder::declined;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return LoadFailureReason::unreadableFile;
    if (bytes.isEmpty())
        return LoadFailureReason::notAnImage;
    // The extension is a hint only: content that does not match it is still recognised.
    return decode(bytes, formatHint, limits, common);
}

}  // namespace

IOResult<DecodedImage> decodeImageFile(const QString& path, const DecodeLimits& limits) {
    return decodeFile(path, limits, nullptr);
}

IOResult<DecodedImage> decodeImageFileInto(const QString& path,
                                           const MakeDrawingDestination& makeDestination,
                                           const DecodeLimits& limits) {
    return decodeFile(path, limits, &makeDestination);
}

IOResult<DecodedImage> decodeImageData(const QByteArray& bytes, const DecodeLimits& limits) {
    if (bytes.isEmpty())
        return LoadFailureReason::notAnImage;
    if (bytes.size() > limits.maxFileBytes)
        return LoadFailureReason::tooLarge;
    return decode(bytes, {}, limits);
}

}  // namespace velvik::fileio
