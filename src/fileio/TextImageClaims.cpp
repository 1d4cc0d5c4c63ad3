// The claims rules of the image formats written as text or with a text header: PNM (PBM, PGM,
// PPM), XBM and XPM. Their pixels cost characters, so what a file can hold is counted from
// them.

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fileio/ImageClaims.h"
#include "fileio/PnmDecoder.h"
#include "fileio/XbmDecoder.h"

namespace velvik::fileio {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number at at (after white space), moving at past it; values beyond 2^31 stay
// there, above every size limit.
std::optional<std::int64_t> readNumber(QByteArrayView text, qsizetype& at) {
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at >= text.size() || !isDigit(text[at]))
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at)
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), std::int64_t{1} << 31);
    return value;
}

ImageClaim refused(LoadFailureReason reason) {
    ImageClaim claim;
    claim.refusal = reason;
    return claim;
}

}  // namespace

ImageClaim pnmClaim(QByteArrayView bytes) {
    // The header, then the samples: a plain raster's counted as the decoder reads them (white
    // space and comments buy nothing), a binary one's by its bytes.
    const IOResult<PnmHeader> header = readPnmHeader(bytes);
    if (!header)
        return refused(header.failureReason().value_or(LoadFailureReason::notAnImage));
    ImageClaim claim;
    claim.width = header->width;
    claim.height = header->height;
    const double pixels = static_cast<double>(claim.width) * static_cast<double>(claim.height);
    double needed = pixels * header->channels();
    double present = 0;
    if (header->plain()) {
        const IOResult<std::int64_t> samples =
            countPlainPnmSamples(bytes, *header, static_cast<std::int64_t>(std::min(needed, 1e18)));
        if (!samples) {
            claim.refusal = samples.failureReason().value_or(LoadFailureReason::notAnImage);
            return claim;
        }
        present = static_cast<double>(*samples);
    } else {
        // A bitmap's rows are whole bytes, a bit a pixel; other samples one or two bytes.
        if (header->bitmap())
            needed = static_cast<double>((claim.width + 7) / 8) * static_cast<double>(claim.height);
        else if (header->maxValue > 255)
            needed *= 2;
        present = static_cast<double>(bytes.size() - header->rasterAt);
    }
    if (present < needed)
        claim.refusal = LoadFailureReason::truncatedImage;
    return claim;
}

ImageClaim xbmClaim(QByteArrayView bytes) {
    // The header, then the array's values counted as the decoder reads them (X11's bytes or
    // X10's 16-bit words, rows padded to whole values; comments buy nothing).
    const IOResult<XbmHeader> header = readXbmHeader(bytes);
    if (!header)
        return refused(header.failureReason().value_or(LoadFailureReason::notAnImage));
    ImageClaim claim;
    claim.width = header->width;
    claim.height = header->height;
    const IOResult<std::int64_t> values = countXbmValues(bytes, *header, header->values());
    if (!values)
        claim.refusal = values.failureReason().value_or(LoadFailureReason::notAnImage);
    else if (*values < header->values())
        claim.refusal = LoadFailureReason::truncatedImage;
    return claim;
}

ImageClaim xpmClaim(QByteArrayView bytes) {
    // "/* XPM */", then C strings: "width height colours characters-a-pixel", one string a
    // colour and one a row, each pixel in its characters.
    if (!bytes.startsWith("/* XPM */"))
        return refused(LoadFailureReason::notAnImage);
    qsizetype at = bytes.indexOf('"');
    if (at < 0)
        return refused(LoadFailureReason::truncatedImage);
    ++at;
    const std::optional<std::int64_t> width = readNumber(bytes, at);
    const std::optional<std::int64_t> height = readNumber(bytes, at);
    const std::optional<std::int64_t> colours = readNumber(bytes, at);
    const std::optional<std::int64_t> perPixel = readNumber(bytes, at);
    if (!width || !height || !colours || !perPixel || *perPixel < 1 || *colours < 1)
        return refused(LoadFailureReason::notAnImage);
    ImageClaim claim;
    claim.width = *width;
    claim.height = *height;
    const double left = static_cast<double>(bytes.size() - at);
    const double needed = (static_cast<double>(claim.width) * static_cast<double>(claim.height) +
                           static_cast<double>(*colours)) *
                          static_cast<double>(*perPixel);
    if (needed > left)
        claim.refusal = LoadFailureReason::truncatedImage;
    return claim;
}

}  // namespace velvik::fileio
