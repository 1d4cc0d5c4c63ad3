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

enum class Step { sample, end, junk };

// The next sample of a plain raster: a bit's single character, or a number.
Step nextPlainSample(QByteArrayView text, qsizetype& at, bool bitmap, std::int64_t& value) {
    skipSpaceAndComments(text, at);
    if (at >= text.size())
        return Step::end;
    const char c = text[at];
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

// The samples of a row, as the image stores them: a table from each stored value (clamped to
// the largest) to the output's, one or two bytes a sample.
struct Scale {
    std::vector<std::uint16_t> table;
    std::int64_t maxValue = 1;

    explicit Scale(const PnmHeader& header) : maxValue(header.maxValue) {
        if (header.bitmap()) {
            table = {255, 0};  // 1 is black
            return;
        }
        const std::uint64_t full = maxValue > 255 ? 65535 : 255;
        const auto most = static_cast<std::uint64_t>(maxValue);
        table.resize(maxValue > 255 ? 65536 : 256);
        for (std::uint64_t v = 0; v < table.size(); ++v)
            table[v] = static_cast<std::uint16_t>((std::min(v, most) * full + most / 2) / most);
    }
    std::uint16_t operator()(std::int64_t value) const {
        return table[static_cast<std::size_t>(std::min(value, maxValue))];
    }
};

// Writes sample channel (of channels) of pixel x into a row of the image's format.
void put(std::uint8_t* row, std::int64_t x, int channel, int channels, bool deep,
         std::uint16_t value) {
    if (!deep) {
        row[x * channels + channel] = static_cast<std::uint8_t>(value);
        return;
    }
    auto* samples = reinterpret_cast<std::uint16_t*>(row);
    // One channel: Grayscale16; three: RGBX64, whose fourth sample is opaque.
    if (channels == 1) {
        samples[x] = value;
    } else {
        samples[4 * x + channel] = value;
        samples[4 * x + 3] = 65535;
    }
}

IOResult<QImage> readPlain(QByteArrayView bytes, const PnmHeader& header, const Scale& scale,
                           QImage image) {
    const int channels = header.channels();
    const bool deep = header.maxValue > 255;
    qsizetype at = header.rasterAt;
    for (std::int64_t y = 0; y < header.height; ++y) {
        std::uint8_t* row = image.scanLine(static_cast<int>(y));
        for (std::int64_t x = 0; x < header.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::int64_t value = 0;
                switch (nextPlainSample(bytes, at, header.bitmap(), value)) {
                    case Step::end:
                        return LoadFailureReason::truncatedImage;
                    case Step::junk:
                        return LoadFailureReason::notAnImage;
                    case Step::sample:
                        put(row, x, c, channels, deep, scale(value));
                        break;
                }
            }
        }
    }
    return image;
}

IOResult<QImage> readBinary(QByteArrayView bytes, const PnmHeader& header, const Scale& scale,
                            QImage image) {
    const int channels = header.channels();
    const bool deep = header.maxValue > 255;
    const auto width = static_cast<std::size_t>(header.width);
    const std::size_t rowBytes = header.bitmap()
                                     ? (width + 7) / 8
                                     : width * static_cast<std::size_t>(channels) * (deep ? 2 : 1);
    const auto available = static_cast<std::size_t>(bytes.size() - header.rasterAt);
    if (available / rowBytes < static_cast<std::size_t>(header.height))
        return LoadFailureReason::truncatedImage;
    const auto* raster = reinterpret_cast<const std::uint8_t*>(bytes.data() + header.rasterAt);
    std::uint8_t* pixels = image.bits();
    const auto outRowBytes = static_cast<std::size_t>(image.bytesPerLine());
    const std::size_t grain =
        std::max<std::size_t>(1, (std::size_t{1} << 16) / std::max<std::size_t>(1, rowBytes));
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, static_cast<std::size_t>(header.height), grain),
        [&](const tbb::blocked_range<std::size_t>& rows) {
            for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
                const std::uint8_t* in = raster + y * rowBytes;
                std::uint8_t* out = pixels + y * outRowBytes;
                if (header.bitmap()) {
                    for (std::size_t x = 0; x < width; ++x)
                        out[x] =
                            static_cast<std::uint8_t>(scale.table[(in[x / 8] >> (7 - x % 8)) & 1]);
                } else if (!deep) {
                    for (std::size_t i = 0; i < width * static_cast<std::size_t>(channels); ++i)
                        out[i] = static_cast<std::uint8_t>(scale.table[in[i]]);
                } else if (channels == 1) {
                    auto* grey = reinterpret_cast<std::uint16_t*>(out);
                    for (std::size_t x = 0; x < width; ++x)
                        grey[x] = scale.table[std::size_t{in[2 * x]} << 8 | in[2 * x + 1]];
                } else {
                    auto* rgbx = reinterpret_cast<std::uint16_t*>(out);
                    for (std::size_t x = 0; x < width; ++x) {
                        for (std::size_t c = 0; c < 3; ++c) {
                            const std::uint8_t* sample = in + 6 * x + 2 * c;
                            rgbx[4 * x + c] = scale.table[std::size_t{sample[0]} << 8 | sample[1]];
                        }
                        rgbx[4 * x + 3] = 65535;  // RGBX64's fourth sample: opaque
                    }
                }
            }
        });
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
    if (header.maxValue < 1 || header.maxValue > 65535)
        return LoadFailureReason::notAnImage;
    // A binary raster follows one white space character; a plain one may follow a comment too.
    if (at >= bytes.size())
        return LoadFailureReason::truncatedImage;
    if (!header.plain() && !isWhiteSpace(bytes[at]))
        return LoadFailureReason::notAnImage;
    header.rasterAt = header.plain() ? at : at + 1;
    return header;
}

IOResult<std::int64_t> countPlainPnmSamples(QByteArrayView bytes, const PnmHeader& header,
                                            std::int64_t most) {
    using namespace pnm;
    qsizetype at = header.rasterAt;
    std::int64_t count = 0;
    for (std::int64_t value = 0; count < most; ++count) {
        const Step step = nextPlainSample(bytes, at, header.bitmap(), value);
        if (step == Step::junk)
            return LoadFailureReason::notAnImage;
        if (step == Step::end)
            break;
    }
    return count;
}

IOResult<QImage> decodePnm(QByteArrayView bytes, const DecodeLimits& limits) {
    using namespace pnm;
    const IOResult<PnmHeader> read = readPnmHeader(bytes);
    if (!read)
        return read.failure();
    const PnmHeader& header = *read;
    const bool deep = header.maxValue > 255;
    const int bytesPerPixel = header.channels() == 3 ? (deep ? 8 : 3) : (deep ? 2 : 1);
    if (header.width < 1 || header.height < 1 || header.width > limits.maxSide ||
        header.height > limits.maxSide ||
        header.width * header.height * bytesPerPixel > limits.maxDecodedBytes) {
        return LoadFailureReason::tooLarge;
    }
    const QImage::Format format =
        header.channels() == 3 ? (deep ? QImage::Format_RGBX64 : QImage::Format_RGB888)
                               : (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    QImage image =
        zeroedImage(QSize(static_cast<int>(header.width), static_cast<int>(header.height)), format);
    if (image.isNull())
        return LoadFailureReason::tooLarge;
    const Scale scale(header);
    return header.plain() ? readPlain(bytes, header, scale, std::move(image))
                          : readBinary(bytes, header, scale, std::move(image));
}

}  // namespace velvik::fileio
