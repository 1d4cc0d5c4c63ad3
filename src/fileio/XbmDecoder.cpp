#include "fileio/XbmDecoder.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace xbm {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isSpace(char c) {
    return isBlank(c) || c == '\n';
}

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

bool isIdentifier(char c) {
    return isDecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Steps at past white space (within the line, or across lines too) and comments; a comment may
// span lines either way. One the file's end cuts leaves at at the end.
void skipSpaceAndComments(QByteArrayView text, qsizetype& at, bool acrossLines) {
    while (at < text.size()) {
        if (isBlank(text[at]) || (acrossLines && text[at] == '\n')) {
            ++at;
        } else if (text.sliced(at).startsWith("/*")) {
            const qsizetype end = text.indexOf("*/", at + 2);
            at = end < 0 ? text.size() : end + 2;
        } else {
            return;
        }
    }
}

void skipLine(QByteArrayView text, qsizetype& at) {
    const qsizetype end = text.indexOf('\n', at);
    at = end < 0 ? text.size() : end + 1;
}

// The word at at (letters, digits and '_'), moving at past it; empty where there is none.
QByteArrayView word(QByteArrayView text, qsizetype& at) {
    const qsizetype start = at;
    while (at < text.size() && isIdentifier(text[at]))
        ++at;
    return text.sliced(start, at - start);
}

// The word at at, whole: followed by no letter, digit or '_'.
bool startsWithWord(QByteArrayView text, qsizetype at, QByteArrayView expected) {
    return text.sliced(at).startsWith(expected) &&
           (at + expected.size() >= text.size() || !isIdentifier(text[at + expected.size()]));
}

// Beyond every size limit: a size's digits past it change nothing.
constexpr std::int64_t kHugeNumber = std::int64_t{1} << 31;

// The number of a "#define <name> <number>" line whose name ends in "_width" or "_height" (or
// is "width" or "height", as X's reader takes it), after at; at moves to the line's end.
enum class Define { width, height, other };
IOResult<Define> readDefine(QByteArrayView text, qsizetype& at, std::int64_t& value) {
    at += 7;  // "#define"
    while (at < text.size() && isBlank(text[at]))
        ++at;
    const qsizetype nameAt = at;
    while (at < text.size() && !isSpace(text[at]))
        ++at;
    const QByteArrayView name = text.sliced(nameAt, at - nameAt);
    const QByteArrayView suffix = name.sliced(name.lastIndexOf('_') + 1);
    const Define define = suffix == "width"    ? Define::width
                          : suffix == "height" ? Define::height
                                               : Define::other;
    if (define != Define::other) {
        skipSpaceAndComments(text, at, false);
        if (at >= text.size() || !isDecimal(text[at]))
            return LoadFailureReason::notAnImage;
        for (value = 0; at < text.size() && isDecimal(text[at]); ++at)
            value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), kHugeNumber);
        if (at < text.size() && !isSpace(text[at]) && text[at] != '/')
            return LoadFailureReason::notAnImage;
    }
    skipLine(text, at);
    return define;
}

// "static [unsigned] char|short <name>[<size>] = {", from its "static" at at: whether its values
// are X10's 16-bit ones, and at just past the '{'. nullopt for any other declaration.
std::optional<bool> readDeclaration(QByteArrayView text, qsizetype& at) {
    at += 6;  // "static"
    const auto nextWord = [&] {
        skipSpaceAndComments(text, at, true);
        return word(text, at);
    };
    QByteArrayView type = nextWord();
    if (type == "unsigned")
        type = nextWord();
    if (type != "char" && type != "short")
        return std::nullopt;
    if (nextWord().isEmpty())
        return std::nullopt;
    const auto expect = [&](char c) {
        skipSpaceAndComments(text, at, true);
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    if (!expect('['))
        return std::nullopt;
    skipSpaceAndComments(text, at, true);
    while (at < text.size() && isDecimal(text[at]))
        ++at;
    if (!expect(']') || !expect('=') || !expect('{'))
        return std::nullopt;
    return type == "short";
}

// What each character is to the values: a hexadecimal digit's value, or one of these.
constexpr std::int8_t kSeparator = -1;  // white space and commas
constexpr std::int8_t kOther = -2;

constexpr std::array<std::int8_t, 256> kCharacterClass = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(kOther);
    for (int c = 0; c < 10; ++c)
        table['0' + c] = static_cast<std::int8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table['a' + c] = static_cast<std::int8_t>(10 + c);
        table['A' + c] = static_cast<std::int8_t>(10 + c);
    }
    for (const char c : {' ', '\t', '\n', '\r', '\v', '\f', ','})
        table[static_cast<unsigned char>(c)] = kSeparator;
    return table;
}();

// Reads the array's values, up to most, handing each (its low 8 or 16 bits, as X keeps them)
// to take in turn: how many there were, or notAnImage for what can be no value. The gate counts
// with this and the decoder reads with it, so both see the same values.
template <class Take>
IOResult<std::int64_t> readValues(QByteArrayView text, const XbmHeader& header, std::int64_t most,
                                  Take&& take) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin + header.valuesAt;
    const std::ptrdiff_t wholeDigits = header.x10 ? 4 : 2;
    std::int64_t count = 0;
    while (count < most) {
        while (p != end && kCharacterClass[*p] == kSeparator)
            ++p;
        if (p == end)
            break;
        if (*p == '0' && end - p > 1 && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            const unsigned char* const digits = p;
            std::uint32_t value = 0;
            for (std::int8_t digit = 0; p != end && (digit = kCharacterClass[*p]) >= 0; ++p)
                value = value << 4 | static_cast<std::uint32_t>(digit);
            // A value the file's end cuts may have lost digits: only a whole one counts.
            if (p == end && p - digits < wholeDigits)
                break;
            if (p == digits)
                return LoadFailureReason::notAnImage;
            take(value);
            ++count;
        } else if (*p == '/' && (end - p == 1 || p[1] == '*')) {
            // A comment, or what the file's end left of one.
            const qsizetype close = text.indexOf("*/", (p - begin) + 2);
            if (close < 0)
                break;
            p = begin + close + 2;
        } else if (*p == '}') {
            break;
        } else {
            return LoadFailureReason::notAnImage;
        }
    }
    return count;
}

// Reads the values into rows of bits, each row its values' bytes as they are, an X10 value's
// low byte first: its low bit is the leftmost pixel too.
template <int kValueBytes>
IOResult<std::int64_t> readBits(QByteArrayView bytes, const XbmHeader& header, std::uint8_t* out) {
    return readValues(bytes, header, header.values(), [&out](std::uint32_t value) {
        out[0] = static_cast<std::uint8_t>(value);
        if constexpr (kValueBytes == 2)
            out[1] = static_cast<std::uint8_t>(value >> 8);
        out += kValueBytes;
    });
}

// The eight pixels of each byte of bits, as the drawing holds them (red, green, blue, alpha):
// a clear bit white, a set one black, the low bit first, as Qt's reader coloured a bitmap.
using EightPixels = std::array<std::uint8_t, 32>;
constexpr std::array<EightPixels, 256> kPixelsOfByte = [] {
    std::array<EightPixels, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const std::uint8_t grey = (byte >> bit) & 1 ? 0 : 255;
            table[byte][4 * bit] = table[byte][4 * bit + 1] = table[byte][4 * bit + 2] = grey;
            table[byte][4 * bit + 3] = 255;
        }
    }
    return table;
}();

// Draws rows of bits (rowBytes apart) into the image's pixels, rows on every core.
void drawBits(const std::uint8_t* bits, std::size_t rowBytes, QImage& image) {
    const auto width = static_cast<std::size_t>(image.width());
    std::uint8_t* pixels = image.bits();
    const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 14) / rowBytes);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, static_cast<std::size_t>(image.height()), grain),
        [&](const tbb::blocked_range<std::size_t>& rows) {
            for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
                const std::uint8_t* in = bits + y * rowBytes;
                std::uint8_t* out = pixels + y * width * 4;
                std::size_t x = 0;
                for (; x + 8 <= width; x += 8)
                    std::memcpy(out + 4 * x, kPixelsOfByte[in[x / 8]].data(), 32);
                if (x < width)
                    std::memcpy(out + 4 * x, kPixelsOfByte[in[x / 8]].data(), 4 * (width - x));
            }
        });
}

}  // namespace
}  // namespace xbm

IOResult<XbmHeader> readXbmHeader(QByteArrayView bytes) {
    using namespace xbm;
    XbmHeader header;
    for (qsizetype at = 0;;) {
        skipSpaceAndComments(bytes, at, true);
        if (at >= bytes.size()) {
            // A size and no array: the file ends before its values, which count as none.
            if (header.width < 1 || header.height < 1)
                return LoadFailureReason::notAnImage;
            header.valuesAt = bytes.size();
            return header;
        }
        if (startsWithWord(bytes, at, "#define")) {
            std::int64_t value = 0;
            const IOResult<Define> define = readDefine(bytes, at, value);
            if (!define)
                return define.failure();
            if (*define == Define::width)
                header.width = value;
            else if (*define == Define::height)
                header.height = value;
        } else if (startsWithWord(bytes, at, "static")) {
            // The first declaration is the array's.
            const std::optional<bool> x10 = readDeclaration(bytes, at);
            if (!x10 || header.width < 1 || header.height < 1)
                return LoadFailureReason::notAnImage;
            header.x10 = *x10;
            header.valuesAt = at;
            return header;
        } else {
            skipLine(bytes, at);
        }
    }
}

IOResult<std::int64_t> countXbmValues(QByteArrayView bytes, const XbmHeader& header,
                                      std::int64_t most) {
    return xbm::readValues(bytes, header, most, [](std::uint32_t) {});
}

IOResult<QImage> decodeXbm(QByteArrayView bytes, const DecodeLimits& limits) {
    const IOResult<XbmHeader> read = readXbmHeader(bytes);
    if (!read)
        return read.failure();
    const XbmHeader& header = *read;
    if (header.width > limits.maxSide || header.height > limits.maxSide ||
        header.width * header.height * 4 > limits.maxDecodedBytes) {
        return LoadFailureReason::tooLarge;
    }
    // The values first, as the rows' bits, then the drawing: a file whose values stop short
    // costs no more than its bits.
    const auto rowBytes = static_cast<std::size_t>(header.valuesPerRow() * (header.x10 ? 2 : 1));
    const std::unique_ptr<std::uint8_t[]> bits(
        new (std::nothrow) std::uint8_t[rowBytes * static_cast<std::size_t>(header.height)]);
    if (!bits)
        return LoadFailureReason::tooLarge;
    const IOResult<std::int64_t> values = header.x10 ? xbm::readBits<2>(bytes, header, bits.get())
                                                     : xbm::readBits<1>(bytes, header, bits.get());
    if (!values)
        return values.failure();
    if (*values < header.values())
        return LoadFailureReason::truncatedImage;
    QImage image =
        zeroedImage(QSize(static_cast<int>(header.width), static_cast<int>(header.height)),
                    QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return LoadFailureReason::tooLarge;
    xbm::drawBits(bits.get(), rowBytes, image);
    return image;
}

}  // namespace velvik::fileio
