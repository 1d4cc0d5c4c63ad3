// The claims rules of the image formats written as text or with a text header: PNM (PBM, PGM,
// PPM), XBM and XPM. Their pixels cost characters, so what a file can hold is counted from
// them.

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fileio/ImageClaims.h"

namespace velvik::fileio {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number at at (after white space and, in PNM, comments), moving at past it; values
// beyond 2^31 stay there, above every size limit.
std::optional<std::int64_t> readNumber(QByteArrayView text, qsizetype& at, bool comments) {
    while (at < text.size() && (isSpace(text[at]) || (comments && text[at] == '#'))) {
        if (text[at] == '#') {
            while (at < text.size() && text[at] != '\n')
                ++at;
        } else {
            ++at;
        }
    }
    if (at >= text.size() || !isDigit(text[at]))
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at)
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), std::int64_t{1} << 31);
    return value;
}

// The runs of digits in text: each a number of a plain PNM file.
std::int64_t countNumbers(QByteArrayView text) {
    std::int64_t numbers = 0;
    bool inNumber = false;
    for (const char c : text) {
        numbers += isDigit(c) && !inNumber;
        inNumber = isDigit(c);
    }
    return numbers;
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The whole hexadecimal values in text: "0x" and digits, then the character that ends the value
// or, at the file's end, at least the two digits of a byte. One the file's end cuts in its
// digits is not counted.
std::int64_t countHexValues(QByteArrayView text) {
    std::int64_t count = 0;
    for (qsizetype at = text.indexOf("0x"); at >= 0; at = text.indexOf("0x", at)) {
        at += 2;
        const qsizetype digits = at;
        while (at < text.size() && isHexDigit(text[at]))
            ++at;
        count += at > digits && (at < text.size() || at - digits >= 2);
    }
    return count;
}

// The number after the first "#define ..._<name>" in an XBM header.
std::optional<std::int64_t> xbmDefine(QByteArrayView text, QByteArrayView name) {
    for (qsizetype at = text.indexOf("#define"); at >= 0; at = text.indexOf("#define", at + 7)) {
        qsizetype end = at + 7;
        while (end < text.size() && isSpace(text[end]))
            ++end;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        if (text.sliced(at + 7, end - at - 7).endsWith(name))
            return readNumber(text, end, false);
    }
    return std::nullopt;
}

ImageClaim refused(LoadFailureReason reason) {
    ImageClaim claim;
    claim.refusal = reason;
    return claim;
}

}  // namespace

ImageClaim pnmClaim(QByteArrayView bytes) {
    // "P1" to "P6", then width, height and (but for bitmaps) the largest sample value, as
    // numbers between white space and comments; binary samples follow one white space.
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return refused(LoadFailureReason::notAnImage);
    const int kind = bytes[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    qsizetype at = 2;
    const std::optional<std::int64_t> width = readNumber(bytes, at, true);
    const std::optional<std::int64_t> height = readNumber(bytes, at, true);
    const std::optional<std::int64_t> most = bitmap ? 1 : readNumber(bytes, at, true);
    if (!width || !height || !most || *most < 1 || *most > 65535 || at >= bytes.size())
        return refused(at >= bytes.size() && width ? LoadFailureReason::truncatedImage
                                                   : LoadFailureReason::notAnImage);
    ImageClaim claim;
    claim.width = *width;
    claim.height = *height;
    const QByteArrayView samples = bytes.sliced(at + 1);
    const int channels = kind == 3 || kind == 6 ? 3 : 1;
    const double pixels = static_cast<double>(claim.width) * static_cast<double>(claim.height);
    double present = 0;
    double needed = pixels * channels;
    switch (kind) {
        case 1:  // a character a pixel, white space between them optional
            present = static_cast<double>(std::count(samples.begin(), samples.end(), '0') +
                                          std::count(samples.begin(), samples.end(), '1'));
            break;
        case 2:
        case 3:
            present = static_cast<double>(countNumbers(samples));
            break;
        case 4:  // rows of whole bytes, a bit a pixel
            needed = static_cast<double>((claim.width + 7) / 8) * static_cast<double>(claim.height);
            present = static_cast<double>(samples.size());
            break;
        default:  // one or two bytes a sample
            needed *= *most > 255 ? 2 : 1;
            present = static_cast<double>(samples.size());
            break;
    }
    if (present < needed)
        claim.refusal = LoadFailureReason::truncatedImage;
    return claim;
}

ImageClaim xbmClaim(QByteArrayView bytes) {
    // "#define name_width W" and "#define name_height H", then the bits as a C array of
    // hexadecimal bytes ("0x..."), eight pixels each, rows padded to whole bytes.
    const std::optional<std::int64_t> width = xbmDefine(bytes, "_width");
    const std::optional<std::int64_t> height = xbmDefine(bytes, "_height");
    const qsizetype arrayAt = bytes.indexOf('{');
    if (!width || !height)
        return refused(LoadFailureReason::notAnImage);
    ImageClaim claim;
    claim.width = *width;
    claim.height = *height;
    const double needed =
        static_cast<double>((claim.width + 7) / 8) * static_cast<double>(claim.height);
    if (arrayAt < 0 || static_cast<double>(countHexValues(bytes.sliced(arrayAt))) < needed)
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
    const std::optional<std::int64_t> width = readNumber(bytes, at, false);
    const std::optional<std::int64_t> height = readNumber(bytes, at, false);
    const std::optional<std::int64_t> colours = readNumber(bytes, at, false);
    const std::optional<std::int64_t> perPixel = readNumber(bytes, at, false);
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
