#include "fileio/ImageClaims.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

constexpr std::int64_t kCompressedPixelsPerByte = 65536;
constexpr std::int64_t kHuffmanJpegPixelsPerByte = 32 * 32 * 8;
constexpr std::int64_t kGifPixelsPerByte = 4096 * 8 / 12 + 1;

std::uint32_t littleEndian(QByteArrayView bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The bytes the rows of an uncompressed BMP need (rows padded to 4 bytes); none for a
// compressed one or a header too short to tell.
std::optional<double> uncompressedBmpBytes(QByteArrayView bytes, std::int64_t width,
                                           std::int64_t height) {
    if (bytes.size() < 18)
        return std::nullopt;
    const std::uint32_t headerSize = littleEndian(bytes, 14, 4);
    std::uint32_t bitsPerPixel = 0;
    if (headerSize == 12 && bytes.size() >= 26) {
        bitsPerPixel = littleEndian(bytes, 24, 2);  // OS/2's header: never compressed
    } else if (headerSize >= 40 && bytes.size() >= 34) {
        // BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS store the samples as they are.
        const std::uint32_t compression = littleEndian(bytes, 30, 4);
        if (compression != 0 && compression != 3 && compression != 6)
            return std::nullopt;
        bitsPerPixel = littleEndian(bytes, 28, 2);
    } else {
        return std::nullopt;
    }
    return static_cast<double>((width * bitsPerPixel + 31) / 32 * 4) * static_cast<double>(height);
}

// What a TIFF's first directory declares of its samples.
struct TiffSamples {
    // The bytes they take stored as they are; none when they may be compressed or subsampled,
    // or a tag that tells could not be read.
    std::optional<double> uncompressedBytes;
    // The most bytes they can take for a reader that takes any value the directory gives: the
    // largest sample count and size among the entries it can read (it skips the others).
    double mostBytes = 0;
};
std::optional<TiffSamples> tiffSamples(QByteArrayView bytes, std::int64_t width,
                                       std::int64_t height) {
    const std::optional<TiffDirectory> directory = TiffDirectory::first(bytes);
    if (!directory)
        return std::nullopt;
    constexpr std::uint32_t kBitsPerSample = 258, kCompression = 259, kPhotometric = 262,
                            kSamplesPerPixel = 277;
    // The defaults where a tag is absent.
    std::uint32_t bits = 1, compression = 1, photometric = 0, samples = 1;
    std::uint32_t mostBits = 1, mostSamples = 1;
    bool known = true;
    const bool whole = directory->forEachEntry([&](const TiffDirectory::Entry& entry) {
        std::uint32_t* value = entry.tag == kBitsPerSample     ? &bits
                               : entry.tag == kCompression     ? &compression
                               : entry.tag == kSamplesPerPixel ? &samples
                               : entry.tag == kPhotometric     ? &photometric
                                                               : nullptr;
        if (!value)
            return;
        const std::optional<std::uint32_t> first = directory->firstShort(entry);
        known = known && first.has_value();
        if (first)
            *value = *first;
        std::uint32_t* most = entry.tag == kBitsPerSample     ? &mostBits
                              : entry.tag == kSamplesPerPixel ? &mostSamples
                                                              : nullptr;
        if (const std::optional<std::uint32_t> any = directory->firstUnsigned(entry); most && any)
            *most = std::max(*most, *any);
    });
    // In floating point: the counts come from the file.
    const auto sampleBytes = [&](std::uint32_t size, std::uint32_t count) {
        return std::ceil(static_cast<double>(width) * size * count / 8) *
               static_cast<double>(height);
    };
    TiffSamples result;
    result.mostBytes = sampleBytes(mostBits, mostSamples);
    // YCbCr may store its chroma subsampled, in fewer bytes than its samples.
    constexpr std::uint32_t kYCbCr = 6;
    if (whole && known && compression == 1 && photometric != kYCbCr)
        result.uncompressedBytes = sampleBytes(bits, samples);
    return result;
}

// Whether the frame of a JPEG is arithmetic-coded (SOF9...SOF11, SOF13...SOF15).
bool arithmeticJpeg(QByteArrayView bytes) {
    for (qsizetype at = 2; at + 4 <= bytes.size();) {
        if (static_cast<std::uint8_t>(bytes[at]) != 0xFF)
            return false;
        const auto marker = static_cast<std::uint8_t>(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            return marker >= 0xC9;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false;
        const auto length = static_cast<qsizetype>(static_cast<std::uint8_t>(bytes[at + 2]) << 8 |
                                                   static_cast<std::uint8_t>(bytes[at + 3]));
        at += 2 + length;
    }
    return false;
}

}  // namespace

bool imageClaimsFitBytes(QByteArrayView format, std::int64_t width, std::int64_t height,
                         QByteArrayView bytes) {
    if (format == "svg" || format == "svgz")
        return true;
    // Beyond every size limit, and so beyond overflow below.
    if (width < 0 || height < 0 || width > (std::int64_t{1} << 24) ||
        height > (std::int64_t{1} << 24)) {
        return false;
    }
    const std::int64_t pixels = width * height;
    const std::int64_t size = bytes.size();
    if (format == "bmp") {
        if (const std::optional<double> rows = uncompressedBmpBytes(bytes, width, height))
            return *rows <= static_cast<double>(size);
    } else if (format == "tiff" || format == "tif") {
        if (const std::optional<TiffSamples> samples = tiffSamples(bytes, width, height)) {
            if (samples->uncompressedBytes)
                return *samples->uncompressedBytes <= static_cast<double>(size);
            // The reader allocates for samples, not pixels: hundreds of samples a pixel make
            // each pixel hundreds of bytes. The ratio holds for those bytes too.
            if (samples->mostBytes > static_cast<double>(size) * kCompressedPixelsPerByte)
                return false;
        }
    }
    if (format == "gif")
        return pixels <= size * kGifPixelsPerByte;
    if ((format == "jpeg" || format == "jpg") && !arithmeticJpeg(bytes))
        return pixels <= size * kHuffmanJpegPixelsPerByte;
    return pixels <= size * kCompressedPixelsPerByte;
}

}  // namespace velvik::fileio
