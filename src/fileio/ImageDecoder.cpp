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
#include <cmath>
#include <mutex>
#include <optional>

#include "fileio/BmpDecoder.h"
#include "fileio/ColorModeDetection.h"
#include "fileio/ExifOrientation.h"
#include "fileio/GifDecoder.h"
#include "fileio/HeifDecoder.h"
#include "fileio/IccConversion.h"
#include "fileio/ImageGate.h"
#include "fileio/JpegDecoder.h"
#include "fileio/PngChunkWalk.h"
#include "fileio/PngDecoder.h"
#include "fileio/PnmDecoder.h"
#include "fileio/SourceTraits.h"
#include "fileio/TiffDecoder.h"
#include "fileio/XbmDecoder.h"
#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace {

bool sizeInRange(QSize size, const DecodeLimits& limits) {
    return size.width() >= 1 && size.height() >= 1 && size.width() <= limits.maxSide &&
           size.height() <= limits.maxSide;
}

struct SourceImage {
    QImage image;
    SourceTraits traits;
    // The decoder has already turned the image by the file's orientation.
    bool oriented = false;
};

// Reads a format Qt's reader decodes, as that format alone. Qt keeps its reader's allocation
// limit process-wide, in whole megabytes: each read sets it from its own claim (the image at
// 16 bits a component with alpha, and a megabyte of room), one read at a time, so that what a
// mistake in a claims rule lets through costs a refusal rather than gigabytes.
IOResult<SourceImage> readWithQt(const QByteArray& bytes, const GatePass& pass,
                                 const DecodeLimits& limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return LoadFailureReason::notAnImage;
    QImageReader reader(&buffer, qtFormatName(pass.format).toByteArray());
    reader.setDecideFormatFromContent(false);
    // Photos are shown upright, as every image viewer shows them; the formats whose orientation
    // Qt does not apply are turned after decoding.
    reader.setAutoTransform(true);
    const double claimed = static_cast<double>(pass.width) * static_cast<double>(pass.height) * 8;
    const auto megabytes = static_cast<int>(std::clamp<double>(
        std::ceil((std::min(claimed, static_cast<double>(limits.maxDecodedBytes)) + (1 << 20)) /
                  (1 << 20)),
        1, INT32_MAX));
    static std::mutex oneReadAtATime;
    const std::lock_guard lock(oneReadAtATime);
    // The limit is put back afterwards: Qt's other reads (icons, the clipboard) keep theirs.
    struct LimitForThisRead {
        int saved = QImageReader::allocationLimit();
        explicit LimitForThisRead(int megabytes) { QImageReader::setAllocationLimit(megabytes); }
        ~LimitForThisRead() { QImageReader::setAllocationLimit(saved); }
    } limitForThisRead(megabytes);
    SourceImage source;
    // Qt's readers draw into the image they are given where it has the size and format they
    // would allocate, so one that starts zeroed leaves nothing of what the memory held, in
    // rows a reader skips (a BMP whose rows run short, for one) as anywhere else. Only for the
    // image the gate passed: it bounds what is allocated here.
    if (const QSize size = reader.size();
        size == QSize(static_cast<int>(pass.width), static_cast<int>(pass.height))) {
        source.image = zeroedImage(size, reader.imageFormat());
    }
    if (!reader.read(&source.image))
        return LoadFailureReason::notAnImage;
    if (!sizeInRange(source.image.size(), limits))
        return LoadFailureReason::tooLarge;
    source.oriented = reader.transformation() != QImageIOHandler::TransformationNone;
    return source;
}

// JPEG, TIFF, GIF, PNM, XBM and uncompressed BMP files go to decoders of our own, which refuse
// image data that ends early and keep their codec libraries' allocations within what the file
// claims; the other formats but PNG and HEIF to Qt's reader.
IOResult<SourceImage> readImage(const QByteArray& bytes, const GatePass& pass,
                                const DecodeLimits& limits) {
    SourceTraits traits = sniffSourceTraits(bytes);
    if (pass.format == ImportFormat::jpeg) {
        IOResult<QImage> image = decodeJpeg(bytes, traits, limits);
        if (!image)
            return image.failure();
        return SourceImage{std::move(image).value(), traits, false};
    }
    // TIFF files are read by libtiff under our own limits, never by Qt's reader, which gives
    // libtiff none.
    if (pass.format == ImportFormat::tiff) {
        IOResult<TiffImage> tiff = decodeTiff(bytes, limits);
        if (!tiff)
            return tiff.failure();
        traits.paletteIsGrey = tiff.value().paletteIsGrey;
        return SourceImage{std::move(tiff.value().image), std::move(traits), true};
    }
    // A GIF's first frame is decoded with giflib: Qt's reader misplaces the rows of an
    // interlaced frame three or four rows high.
    if (pass.format == ImportFormat::gif) {
        if (std::optional<IOResult<QImage>> gif = decodeGif(bytes, limits)) {
            if (!*gif)
                return gif->failure();
            return SourceImage{std::move(*gif).value(), std::move(traits), false};
        }
    }
    // BMP rows stored as they are, read from where the gate counted them; run lengths go to
    // Qt's reader.
    if (pass.format == ImportFormat::bmp) {
        if (std::optional<IOResult<QImage>> bmp = decodeUncompressedBmp(bytes, limits)) {
            if (!*bmp)
                return bmp->failure();
            return SourceImage{std::move(*bmp).value(), std::move(traits), false};
        }
    }
    // PNM files are read by a decoder of our own: Qt's reader takes a plain bitmap's bits written
    // without white space between them for one number, and rounds scaled samples down.
    if (pass.format == ImportFormat::pnm) {
        IOResult<PnmImage> pnm = decodePnm(bytes, limits);
        if (!pnm)
            return pnm.failure();
        traits.grey = pnm->grey;
        traits.bitsPerComponent = pnm->bitsPerComponent;
        return SourceImage{std::move(pnm.value().image), std::move(traits), false};
    }
    // XBM files are read by a decoder of our own too, X10's 16-bit values as well as X11's
    // bytes: it reads the very values the gate counted.
    if (pass.format == ImportFormat::xbm) {
        IOResult<QImage> xbm = decodeXbm(bytes, limits);
        if (!xbm)
            return xbm.failure();
        traits.grey = true;
        return SourceImage{std::move(xbm).value(), std::move(traits), false};
    }
    // A 16-bit RGB PNG with a colour key whose colours are converted: Qt's reader scrambles its
    // pixels, so they are decoded here, and only their colour space is Qt's.
    if (pass.format == ImportFormat::png) {
        if (std::optional<IOResult<QImage>> keyed = decodeKeyedDeepPng(bytes, limits)) {
            if (!*keyed)
                return keyed->failure();
            return SourceImage{std::move(*keyed).value(), std::move(traits), false};
        }
    }
    // The common PNG files never get here: decode has tried them first.
    IOResult<SourceImage> source = readWithQt(bytes, pass, limits);
    if (!source)
        return source;
    SourceImage read = std::move(source).value();
    read.traits = traits;
    return read;
}

// Gives the image the colour space its file means where Qt's reader missed it: a profile
// Qt's parser rejects is applied with Little CMS, whatever Qt guessed without it (one
// neither can read leaves the pixels as they are), and a PNG's gAMA of 1/2.2 without
// chromaticities or with sRGB's is sRGB, not a plain 2.2 power curve (which would darken the
// shadows).
void applyEmbeddedColour(QImage& image, const SourceTraits& traits) {
    if (!traits.iccProfile.isEmpty() && !QColorSpace::fromIccProfile(traits.iccProfile).isValid()) {
        if (std::optional<QImage> converted = convertToSrgb(image, traits.iccProfile))
            image = std::move(*converted);
    } else if (traits.gammaMeansSrgb) {
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    }
}

// Converts the decoded image into the drawing buffer: sRGB, 8-bit premultiplied RGBA.
std::optional<QImage> drawInSrgb(QImage image) {
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) {
        // Qt converts grey samples through a coarse table: under a steep tone curve whole
        // ranges of dark greys come out black. As RGB they convert as precisely as colour does.
        if (image.format() == QImage::Format_Grayscale8)
            image.convertTo(QImage::Format_RGB32);
        else if (image.format() == QImage::Format_Grayscale16)
            image.convertTo(QImage::Format_RGBX64);
        image.convertToColorSpace(srgb);
    }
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
        drawing = orientedByExif(std::move(*drawing), source->traits.exifOrientation);
    decoded.drawing = std::move(*drawing);
    decoded.width = decoded.drawing.width();
    decoded.height = decoded.drawing.height();
    return decoded;
}

// The PNG files the common decoder takes (the most usual and the largest); nullopt for
// anything else.
std::optional<IOResult<DecodedImage>> decodeCommonImage(QByteArrayView bytes,
                                                        const DecodeLimits& limits) {
    if (!isPng(bytes))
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
    if (!isPng(bytes))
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

// What a reader is given of a PNG whose tail is cut or damaged (see ImageClaim::tailDroppedAt):
// the file up to there, and an end chunk.
QByteArray withEndChunkAt(QByteArrayView bytes, qsizetype at) {
    QByteArray readable = bytes.first(at).toByteArray();
    return readable.append(QByteArrayView("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

// A PNG whose tail was dropped and whose image data then proves damaged ends before its image
// data does.
IOResult<DecodedImage> blamingDroppedTail(IOResult<DecodedImage> decoded, const GatePass& pass) {
    if (!decoded && pass.tailDroppedAt &&
        decoded.failureReason() == LoadFailureReason::notAnImage) {
        return LoadFailureReason::truncatedImage;
    }
    return decoded;
}

// Decodes a file that has passed the gate, with the reader of its format.
IOResult<DecodedImage> decodePassed(const QByteArray& bytes, const GatePass& pass,
                                    const DecodeLimits& limits, CommonDecoder common) {
    if (pass.format == ImportFormat::png && common == CommonDecoder::tryFirst) {
        if (std::optional<IOResult<DecodedImage>> decoded = decodeCommonImage(bytes, limits))
            return std::move(*decoded);
    }
    std::optional<SourceImage> source;
    if (pass.format == ImportFormat::heif) {
        // libheif applies the file's own rotation and mirroring.
        if (auto heif = decodeHeif(bytes, limits))
            source = SourceImage{std::move(heif->image), heif->traits, true};
        else
            return LoadFailureReason::notAnImage;
    } else {
        IOResult<SourceImage> read = readImage(bytes, pass, limits);
        if (!read)
            return read.failure();
        source = std::move(read).value();
    }
    return finishDecoding(std::move(source));
}

IOResult<DecodedImage> decode(const QByteArray& bytes, const DecodeLimits& limits,
                              CommonDecoder common = CommonDecoder::tryFirst) {
    const IOResult<GatePass> pass = passImageGate(bytes, limits);
    if (!pass)
        return pass.failure();
    if (pass->tailDroppedAt) {
        return blamingDroppedTail(decodePassed(withEndChunkAt(bytes, *pass->tailDroppedAt), *pass,
                                               limits, CommonDecoder::tryFirst),
                                  *pass);
    }
    return decodePassed(bytes, *pass, limits, common);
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
    // A PNG is read into memory that takes huge pages (the file may be hundreds of megabytes)
    // and tried with the common decoder first.
    CommonDecoder common = CommonDecoder::tryFirst;
    if (file.peek(8) == QByteArrayView(kPngSignature, 8)) {
        const auto size = static_cast<std::size_t>(file.size());
        LargeBuffer contents = allocateLarge(size);
        if (!contents)
            return LoadFailureReason::tooLarge;
        if (!readInPieces(file, contents.get(), size))
            return LoadFailureReason::unreadableFile;
        const QByteArrayView bytes(contents.get(), static_cast<qsizetype>(size));
        const IOResult<GatePass> pass = passImageGate(bytes, limits);
        if (!pass)
            return pass.failure();
        if (pass->tailDroppedAt) {
            const QByteArray readable = withEndChunkAt(bytes, *pass->tailDroppedAt);
            contents.reset();
            return blamingDroppedTail(
                decodePassed(readable, *pass, limits, CommonDecoder::tryFirst), *pass);
        }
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
    // The content alone decides the format, whatever the file's name says.
    return decode(bytes, limits, common);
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
    return decode(bytes, limits);
}

}  // namespace velvik::fileio
