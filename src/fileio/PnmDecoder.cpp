/*
 * Reads the PNM kinds P1 to P6 into an opaque image of 8-bit red, green, blue and alpha.
 * readPnmHeader finds the size, the largest value and the raster's start; decodePnm checks the
 * size before it allocates the image, then hands it to readPlain for samples written as text or to
 * readBinary for packed bytes. Both turn samples into 8-bit levels through the table in Scale.
 * Text is read in order, as a sample's place depends on those before it, while binary rows have a
 * fixed length and are decoded in parallel.
 */
#include "fileio/PnmDecoder.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fileio/ZeroedImage.h"

namespace velvik::fileio {
namespace pnm {
namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

// Steps at past white space and comments (from '#' to the end of the line).
void skipSpaceAndComments(QByteArrayView text, qsizetype& at) {
    while (at < text.size()) {
        if (isWhiteSpace(text[at])) {
            ++at;
        } else if (text[at] == '#') {
            while (at < text.size() && text[at] != '\n' && text[at] != '\r')
                ++at;
        } else {
            return;
        }
    }
}

// Beyond every size limit and every largest value: a number's digits past it change nothing.
constexpr std::int64_t kHugeNumber = std::int64_t{1} << 31;

// Callers check for a first digit, as no digits would give 0. Clamping at each digit keeps value x
// 10 far inside 64 bits, yet the digits are all consumed: 99999999999 gives 2^31 and leaves at
// behind the whole number.
std::int64_t readDigits(QByteArrayView text, qsizetype& at) {
    std::int64_t value = 0;
    for (; at < text.size() && isDecimal(text[at]); ++at)
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), kHugeNumber);
    return value;
}

IOResult<std::int64_t> headerNumber(QByteArrayView text, qsizetype& at) {
    skipSpaceAndComments(text, at);
    if (at >= text.size())
        return LoadFailureReason::truncatedImage;
    if (!isDecimal(text[at]))
        return LoadFailureReason::notAnImage;
    return readDigits(text, at);
}

// end and junk are kept apart because the callers differ: for readPlain the end of the text is a
// failure, for countPlainPnmSamples it is a normal finish.
enum class Step { sample, end, junk };

// The next sample of a plain raster: a bit's single character, or a number.
Step nextPlainSample(QByteArrayView text, qsizetype& at, bool bitmap, std::int64_t& value) {
    skipSpaceAndComments(text, at);
    if (at >= text.size())
        return Step::end;
    const char c = text[at];
    // Bits need no space between them, so 101 is three samples here but one number in the other
    // plain kinds.
    if (bitmap) {
        if (c != '0' && c != '1')
            return Step::junk;
        value = c - '0';
        ++at;
        return Step::sample;
    }
    if (!isDecimal(c))
        return Step::junk;
    value = readDigits(text, at);
    return Step::sample;
}

// Each stored value (clamped to the largest) as the 8-bit level netpbm scales it to: to the
// nearest, halves up.
struct Scale {
    std::vector<std::uint8_t> table;
    std::int64_t maxValue = 1;

    explicit Scale(const PnmHeader& header) : maxValue(header.maxValue) {
        if (header.bitmap()) {
            table = {255, 0};  // 1 is black
            return;
        }
        const auto most = static_cast<std::uint64_t>(maxValue);
        // readBinary looks stored samples up without clamping, so the table covers every value
        // that one byte, or two, can hold; entries past the largest value repeat its level.
        table.resize(maxValue > 255 ? 65536 : 256);
        // With a largest value of 2, the sample 1 gives (255 + 1) / 2 = 128, and 2 as well as 9
        // gives 255. The division relies on readPnmHeader having refused a largest value of 0.
        for (std::uint64_t v = 0; v < table.size(); ++v)
            table[v] = static_cast<std::uint8_t>((std::min(v, most) * 255 + most / 2) / most);
    }
    std::uint8_t operator()(std::int64_t value) const {
        return table[static_cast<std::size_t>(std::min(value, maxValue))];
    }
};

// An opaque pixel of the drawing: red, green, blue, alpha.
void putPixel(std::uint8_t* at, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    at[0] = red;
    at[1] = green;
    at[2] = blue;
    at[3] = 255;
}

IOResult<QImage> readPlain(QByteArrayView bytes, const PnmHeader& header, const Scale& scale,
                           QImage image) {
    const int channels = header.channels();
    qsizetype at = header.rasterAt;
    std::uint8_t* out = image.bits();
    for (std::int64_t pixel = 0; pixel < header.width * header.height; ++pixel, out += 4) {
        std::uint8_t levels[3] = {};
        for (int c = 0; c < channels; ++c) {
            std::int64_t value = 0;
            switch (nextPlainSample(bytes, at, header.bitmap(), value)) {
                case Step::end:
                    return LoadFailureReason::truncatedImage;
                case Step::junk:
                    return LoadFailureReason::notAnImage;
                case Step::sample:
                    levels[c] = scale(value);
                    break;
            }
        }
        if (channels == 1)
            putPixel(out, levels[0], levels[0], levels[0]);
        else
            putPixel(out, levels[0], levels[1], levels[2]);
    }
    return image;
}

IOResult<QImage> readBinary(QByteArrayView bytes, const PnmHeader& header, const Scale& scale,
                            QImage image) {
    const bool deep = header.maxValue > 255;
    const auto width = static_cast<std::size_t>(header.width);
    const std::size_t samples = width * static_cast<std::size_t>(header.channels());
    // Bitmap rows are padded to whole bytes: 10 pixels take 2 bytes, where 10 two-byte RGB pixels
    // take 60.
    const std::size_t rowBytes = header.bitmap() ? (width + 7) / 8 : samples * (deep ? 2 : 1);
    const auto available = static_cast<std::size_t>(bytes.size() - header.rasterAt);
    // Dividing avoids a product of height and row length that might overflow. rowBytes is not 0,
    // as decodePnm refuses a width below 1, and bytes past the last row are ignored.
    if (available / rowBytes < static_cast<std::size_t>(header.height))
        return LoadFailureReason::truncatedImage;
    const auto* raster = reinterpret_cast<const std::uint8_t*>(bytes.data() + header.rasterAt);
    // Taken once before the threads start, since bits() may detach the image; the threads then
    // write through the plain pointer, each to its own rows.
    std::uint8_t* pixels = image.bits();
    // Pieces of about 64 KiB of input: with 3000 bytes a row, the grain is 21 rows.
    const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    // The samples of a row, each as its 8-bit level, then the levels as pixels; one loop for
    // each way of storing samples.
    const auto decodeRows = [&](auto level) {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, static_cast<std::size_t>(header.height), grain),
            [&](const tbb::blocked_range<std::size_t>& rows) {
                for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
                    const std::uint8_t* in = raster + y * rowBytes;
                    std::uint8_t* out = pixels + y * width * 4;
                    if (header.channels() == 1) {
                        for (std::size_t x = 0; x < width; ++x) {
                            const std::uint8_t grey = level(in, x);
                            putPixel(out + 4 * x, grey, grey, grey);
                        }
                    } else {
                        for (std::size_t x = 0; x < width; ++x)
                            putPixel(out + 4 * x, level(in, 3 * x), level(in, 3 * x + 1),
                                     level(in, 3 * x + 2));
                    }
                }
            });
    };
    const std::uint8_t* table = scale.table.data();
    if (header.bitmap()) {
        decodeRows([table](const std::uint8_t* row, std::size_t i) {
            return table[(row[i / 8] >> (7 - i % 8)) & 1];
        });
    } else if (deep) {
        decodeRows([table](const std::uint8_t* row, std::size_t i) {
            return table[std::size_t{row[2 * i]} << 8 | row[2 * i + 1]];
        });
    } else {
        decodeRows([table](const std::uint8_t* row, std::size_t i) { return table[row[i]]; });
    }
    return image;
}

}  // namespace
}  // namespace pnm

IOResult<PnmHeader> readPnmHeader(QByteArrayView bytes) {
    using namespace pnm;
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return LoadFailureReason::notAnImage;
    PnmHeader header;
    header.kind = bytes[1] - '0';
    qsizetype at = 2;
    for (std::int64_t* number : {&header.width, &header.height, &header.maxValue}) {
        // A bitmap's header has no largest value, so whatever comes after the height already
        // belongs to the raster.
        if (number == &header.maxValue && header.bitmap())
            break;
        const IOResult<std::int64_t> value = headerNumber(bytes, at);
        // Without even a width, nothing says this is an image.
        if (!value && number == &header.width)
            return LoadFailureReason::notAnImage;
        if (!value)
            return value.failure();
        *number = *value;
    }
    // The upper bound keeps a sample within two bytes, the lower one keeps Scale from dividing by
    // 0.
    if (header.maxValue < 1 || header.maxValue > 65535)
        return LoadFailureReason::notAnImage;
    // A binary raster follows one white space character; a plain one may follow a comment too.
    if (at >= bytes.size())
        return LoadFailureReason::truncatedImage;
    if (!header.plain() && !isWhiteSpace(bytes[at]))
        return LoadFailureReason::notAnImage;
    // A further byte that looks like a space may already be a sample, so just one is passed over:
    // for P5 2 2 255 and a line end, at is 10 and the raster starts at 11. In a plain file
    // nextPlainSample skips the separator.
    header.rasterAt = header.plain() ? at : at + 1;
    return header;
}

IOResult<std::int64_t> countPlainPnmSamples(QByteArrayView bytes, const PnmHeader& header,
                                            std::int64_t most) {
    using namespace pnm;
    qsizetype at = header.rasterAt;
    std::int64_t count = 0;
    // Stops at most without looking further, so junk beyond that many samples goes unreported. The
    // values themselves are dropped.
    for (std::int64_t value = 0; count < most; ++count) {
        const Step step = nextPlainSample(bytes, at, header.bitmap(), value);
        if (step == Step::junk)
            return LoadFailureReason::notAnImage;
        if (step == Step::end)
            break;
    }
    return count;
}

IOResult<PnmImage> decodePnm(QByteArrayView bytes, const DecodeLimits& limits) {
    using namespace pnm;
    const IOResult<PnmHeader> read = readPnmHeader(bytes);
    if (!read)
        return read.failure();
    const PnmHeader& header = *read;
    // The sides are tested first, so the product is taken just for sides within maxSide: two
    // numbers clamped at 2^31 would make 2^64, past 64 bits. A side of 0 is refused with the same
    // reason.
    if (header.width < 1 || header.height < 1 || header.width > limits.maxSide ||
        header.height > limits.maxSide ||
        header.width * header.height * 4 > limits.maxDecodedBytes) {
        return LoadFailureReason::tooLarge;
    }
    PnmImage result;
    result.grey = header.channels() == 1;
    result.bitsPerComponent = header.maxValue > 255 ? 16 : 8;
    QImage image =
        zeroedImage(QSize(static_cast<int>(header.width), static_cast<int>(header.height)),
                    QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return LoadFailureReason::tooLarge;
    const Scale scale(header);
    // Moved, because a second reference to the image would make bits() copy the pixels.
    IOResult<QImage> decoded = header.plain() ? readPlain(bytes, header, scale, std::move(image))
                                              : readBinary(bytes, header, scale, std::move(image));
    if (!decoded)
        return decoded.failure();
    result.image = std::move(decoded).value();
    return result;
}

}  // namespace velvik::fileio
