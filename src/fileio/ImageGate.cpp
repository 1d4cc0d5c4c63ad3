/*
 * Decides from the bytes alone whether a file may go on to a decoder. importFormatOf tries the
 * signatures in a set order and the first match wins, so weaker signs come after stronger ones.
 * passImageGate then has claimOf ask that format's own rule what the header declares, and holds
 * the answer against the limits. The result is either the format with its size or a single reason
 * for refusal.
 */
#include "fileio/ImageGate.h"

#include "fileio/HeifDecoder.h"
#include "fileio/PngChunkWalk.h"
#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

// The length is passed because some signatures contain zero bytes, where a plain C string would
// end.
bool startsWith(QByteArrayView bytes, const char* text, qsizetype size) {
    return bytes.startsWith(QByteArrayView(text, size));
}

// Text formats may begin with white space and, in C's way, comments.
QByteArrayView withoutLeadingSpace(QByteArrayView bytes) {
    qsizetype at = 0;
    for (;;) {
        while (at < bytes.size() &&
               (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
            ++at;
        if (!bytes.sliced(at).startsWith("/*"))
            return bytes.sliced(at);
        const qsizetype end = bytes.indexOf("*/", at + 2);
        // A comment that never closes leaves an empty view, which matches no text signature.
        if (end < 0)
            return {};
        at = end + 2;
    }
}

ImageClaim claimOf(ImportFormat format, QByteArrayView bytes) {
    switch (format) {
        case ImportFormat::png:
            return pngClaim(bytes);
        case ImportFormat::jpeg:
            return jpegClaim(bytes);
        case ImportFormat::gif:
            return gifClaim(bytes);
        case ImportFormat::bmp:
            return bmpClaim(bytes);
        case ImportFormat::tiff:
            return tiffClaim(bytes);
        case ImportFormat::webp:
            return webpClaim(bytes);
        case ImportFormat::heif:
            return heifClaim(bytes);
        case ImportFormat::ico:
            return icoClaim(bytes);
        case ImportFormat::pnm:
            return pnmClaim(bytes);
        case ImportFormat::xbm:
            // importFormatOf recognised the format behind leading space and comments, so the rule
            // gets the text from the same point.
            return xbmClaim(withoutLeadingSpace(bytes));
        case ImportFormat::xpm:
            return xpmClaim(bytes);
        case ImportFormat::wbmp:
            return wbmpClaim(bytes);
    }
    return {};
}

}  // namespace

std::optional<ImportFormat> importFormatOf(QByteArrayView bytes) {
    if (isPng(bytes))
        return ImportFormat::png;
    if (startsWith(bytes, "\xff\xd8\xff", 3))
        return ImportFormat::jpeg;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return ImportFormat::gif;
    if (bytes.startsWith("BM"))
        return ImportFormat::bmp;
    if (looksLikeTiff(bytes))
        return ImportFormat::tiff;
    // RIFF also carries other content, such as WAV, so the type at offset 8 decides. The size test
    // must come first, as sliced needs those bytes to exist.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP")
        return ImportFormat::webp;
    if (looksLikeHeif(bytes))
        return ImportFormat::heif;
    // ICO and CUR: a reserved zero, the type, and a count of one icon or more.
    if ((startsWith(bytes, "\0\0\1\0", 4) || startsWith(bytes, "\0\0\2\0", 4)) &&
        bytes.size() >= 6 && (bytes[4] != '\0' || bytes[5] != '\0'))
        return ImportFormat::ico;
    // "P6" and a line feed pass; "P7" does not, nor does "P6" followed by a letter.
    if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' &&
        (bytes[2] == ' ' || bytes[2] == '\t' || bytes[2] == '\n' || bytes[2] == '\r' ||
         bytes[2] == '#'))
        return ImportFormat::pnm;
    // Matched against the raw bytes, since withoutLeadingSpace would skip this very comment.
    if (bytes.startsWith("/* XPM */"))
        return ImportFormat::xpm;
    if (const QByteArrayView text = withoutLeadingSpace(bytes);
        text.startsWith("#define") &&
        text.first(std::min<qsizetype>(text.size(), 1024)).contains(QByteArrayView("_width")))
        return ImportFormat::xbm;
    // WBMP has no distinctive signature, so it is tried only when every other format has declined.
    if (isWbmp(bytes))
        return ImportFormat::wbmp;
    return std::nullopt;
}

QByteArrayView qtFormatName(ImportFormat format) {
    switch (format) {
        case ImportFormat::png:
            return "png";
        case ImportFormat::jpeg:
            return "jpeg";
        case ImportFormat::gif:
            return "gif";
        case ImportFormat::bmp:
            return "bmp";
        case ImportFormat::tiff:
            return "tiff";
        case ImportFormat::webp:
            return "webp";
        case ImportFormat::heif:
            return "heif";
        case ImportFormat::ico:
            return "ico";
        case ImportFormat::pnm:
            // One name serves all six PNM variants.
            return "ppm";
        case ImportFormat::xbm:
            return "xbm";
        case ImportFormat::xpm:
            return "xpm";
        case ImportFormat::wbmp:
            return "wbmp";
    }
    return {};
}

IOResult<GatePass> passImageGate(QByteArrayView bytes, const DecodeLimits& limits) {
    const std::optional<ImportFormat> format = importFormatOf(bytes);
    if (!format)
        return LoadFailureReason::notAnImage;
    const ImageClaim claim = claimOf(*format, bytes);
    // A header that tells no size is refused by its rule; one that tells an empty image declares
    // no image at all.
    if (claim.width == 0 && claim.height == 0 && claim.refusal)
        return *claim.refusal;
    // Also catches a header with just one empty side, even when the claim carries a refusal.
    if (claim.width < 1 || claim.height < 1)
        return LoadFailureReason::notAnImage;
    // The product is worked out only once both sides are within maxSide. Against a limit of
    // 400,000,000 bytes, 10000 x 10000 comes to exactly the limit and passes, while 10001 x 10000
    // is too large.
    if (claim.width > limits.maxSide || claim.height > limits.maxSide ||
        static_cast<double>(claim.width) * static_cast<double>(claim.height) * 4 >
            static_cast<double>(limits.maxDecodedBytes)) {
        return LoadFailureReason::tooLarge;
    }
    if (claim.refusal)
        return *claim.refusal;
    return GatePass{*format, claim.width, claim.height, claim.tailDroppedAt};
}

}  // namespace velvik::fileio
