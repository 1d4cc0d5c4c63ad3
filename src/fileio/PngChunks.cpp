#include "fileio/PngChunks.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fileio/DeflateBound.h"
#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

std::uint32_t bigEndian32(QByteArrayView bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Inflates a zlib stream, giving up past maxBytes of output (a profile is never that big,
// and a small chunk must not expand without bound).
std::optional<QByteArray> inflateBounded(QByteArrayView packed, qsizetype maxBytes) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    QByteArray out;
    std::array<char, 16384> block;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block.data());
        stream.avail_out = static_cast<uInt>(block.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(block.data(), static_cast<qsizetype>(block.size() - stream.avail_out));
        if (out.size() > maxBytes || (status == Z_BUF_ERROR && stream.avail_in == 0))
            break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// iCCP: a profile name of 1...79 bytes and its terminating zero, the compression method
// (0, zlib), then the compressed profile.
QByteArray iccpProfile(QByteArrayView data) {
    const qsizetype nameEnd = data.indexOf('\0');
    if (nameEnd < 1 || nameEnd + 2 > data.size() || data[nameEnd + 1] != '\0')
        return {};
    return inflateBounded(data.sliced(nameEnd + 2), kMaxIccProfileBytes).value_or(QByteArray());
}

// gAMA holds the file gamma times 100000; sRGB is close to 1/2.2.
bool gammaNearSrgb(std::uint32_t gamma) {
    constexpr double kSrgbGamma = 100000.0 / 2.2;
    return std::abs(gamma - kSrgbGamma) <= 0.01 * kSrgbGamma;
}

// cHRM holds white, red, green and blue x and y, times 100000.
bool chromaticitiesAreSrgb(QByteArrayView data) {
    constexpr std::array<std::uint32_t, 8> kSrgb = {31270, 32900, 64000, 33000,
                                                    30000, 60000, 15000, 6000};
    constexpr std::uint32_t kTolerance = 100;  // 0.001 in x or y
    if (data.size() != 32)
        return false;
    for (std::size_t i = 0; i < kSrgb.size(); ++i) {
        const std::uint32_t value = bigEndian32(data, static_cast<qsizetype>(4 * i));
        if (value + kTolerance < kSrgb[i] || value > kSrgb[i] + kTolerance)
            return false;
    }
    return true;
}

bool crcMatches(QByteArrayView bytes, qsizetype at, std::uint32_t length) {
    // The CRC covers the type and the data.
    const auto* typeAndData = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
    return crc32(0, typeAndData, length + 4) == bigEndian32(bytes, at + 8 + length);
}

// The fewest bytes the image data of a PNG with this header inflates to: its samples, without
// the filter bytes (which interlacing multiplies); zero for a header the readers refuse.
std::uint64_t leastInflatedBytes(QByteArrayView header) {
    const std::uint64_t width = bigEndian32(header, 0), height = bigEndian32(header, 4);
    const int depth = static_cast<std::uint8_t>(header[8]);
    int channels = 0;
    switch (static_cast<std::uint8_t>(header[9])) {
        case 0:
        case 3:
            channels = 1;
            break;
        case 4:
            channels = 2;
            break;
        case 2:
            channels = 3;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return 0;
    }
    if (depth < 1 || depth > 16 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return 0;
    const std::uint64_t pixels = width * height;
    const auto bitsPerPixel = static_cast<std::uint64_t>(channels * depth);
    return pixels / 8 * bitsPerPixel;  // below 2^64: pixels < 2^62, bitsPerPixel <= 64
}

}  // namespace

bool srgbChunkCounts(QByteArrayView data, bool crcMatches, bool afterPaletteOrImageData,
                     bool seenBefore) {
    return data.size() == 1 && static_cast<std::uint8_t>(data[0]) <= 3 && crcMatches &&
           !afterPaletteOrImageData && !seenBefore;
}

bool pngClaimsFitBytes(QByteArrayView bytes) {
    if (bytes.size() < 8 || !bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return true;
    std::uint64_t imageDataBytes = 0, leastInflated = 0;
    // Every chunk whose length and type are there, even where the file ends before its CRC.
    for (qsizetype at = 8; at <= bytes.size() - 8; at += 12) {
        const std::uint32_t length = bigEndian32(bytes, at);
        // A length the format forbids, or more bytes than the file has left: damage, which a
        // reader that believed it would allocate before finding out.
        if (length > 0x7FFFFFFFu ||
            std::uint64_t{length} + 12 > static_cast<std::uint64_t>(bytes.size() - at))
            return false;
        const QByteArrayView type = bytes.sliced(at + 4, 4);
        if (type == QByteArrayView("IHDR") && at == 8 && length == 13)
            leastInflated = leastInflatedBytes(bytes.sliced(at + 8, 13));
        else if (type == QByteArrayView("IDAT"))
            imageDataBytes += length;
        else if (type == QByteArrayView("IEND"))
            break;
        at += static_cast<qsizetype>(length);
    }
    return leastInflated <= mostInflatedBytes(imageDataBytes);
}

std::optional<SourceTraits> readPngTraits(QByteArrayView bytes) {
    if (bytes.size() < 26 || !bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)) ||
        bytes.sliced(12, 4) != QByteArrayView("IHDR")) {
        return std::nullopt;
    }
    // IHDR: bit depth at byte 24, colour type at 25 (0 grey, 4 grey with alpha, 3 palette).
    const std::uint8_t depth = static_cast<std::uint8_t>(bytes[24]);
    const std::uint8_t colourType = static_cast<std::uint8_t>(bytes[25]);
    SourceTraits traits;
    traits.grey = colourType == 0 || colourType == 4;
    // A palette's entries are 8-bit whatever the index depth.
    traits.bitsPerComponent = colourType == 3 ? 8 : depth;

    bool srgbOrIccChunk = false, gammaSrgb = false, chromaticitiesSrgb = false;
    bool seenSrgb = false, afterPaletteOrImageData = false;
    // Each chunk: length, type, data, CRC. The image data is stepped over, not read.
    for (qsizetype at = 8; at <= bytes.size() - 12;) {
        const std::uint32_t length = bigEndian32(bytes, at);
        if (length > static_cast<std::uint64_t>(bytes.size() - at - 12))
            break;
        const QByteArrayView type = bytes.sliced(at + 4, 4);
        const QByteArrayView data = bytes.sliced(at + 8, length);
        if (type == QByteArrayView("IEND"))
            break;
        if (type == QByteArrayView("IDAT") || type == QByteArrayView("PLTE")) {
            afterPaletteOrImageData = true;
        } else if (type == QByteArrayView("sRGB")) {
            srgbOrIccChunk = srgbOrIccChunk || srgbChunkCounts(data, crcMatches(bytes, at, length),
                                                               afterPaletteOrImageData, seenSrgb);
            seenSrgb = true;
        } else if (type == QByteArrayView("iCCP")) {
            srgbOrIccChunk = true;
            traits.iccProfile = iccpProfile(data);
        } else if (type == QByteArrayView("gAMA") && length == 4)
            gammaSrgb = gammaNearSrgb(bigEndian32(data, 0));
        else if (type == QByteArrayView("cHRM"))
            chromaticitiesSrgb = chromaticitiesAreSrgb(data);
        else if (type == QByteArrayView("eXIf"))
            traits.exifOrientation = exifOrientation(data);
        at += 12 + static_cast<qsizetype>(length);
    }
    traits.gammaMeansSrgb = !srgbOrIccChunk && gammaSrgb && chromaticitiesSrgb;
    return traits;
}

}  // namespace velvik::fileio
