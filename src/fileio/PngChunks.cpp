#include "fileio/PngChunks.h"

#include <libdeflate.h>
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

// cHRM holds white, red, green and blue x and y, times 100000. Grey samples have no primaries:
// of a grey image's chromaticities only the white point counts.
bool chromaticitiesAreSrgb(QByteArrayView data, bool grey) {
    constexpr std::array<std::uint32_t, 8> kSrgb = {31270, 32900, 64000, 33000,
                                                    30000, 60000, 15000, 6000};
    constexpr std::uint32_t kTolerance = 100;  // 0.001 in x or y
    if (data.size() != 32)
        return false;
    for (std::size_t i = 0; i < (grey ? 2 : kSrgb.size()); ++i) {
        const std::uint32_t value = bigEndian32(data, static_cast<qsizetype>(4 * i));
        if (value + kTolerance < kSrgb[i] || value > kSrgb[i] + kTolerance)
            return false;
    }
    return true;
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

// Whether every entry of a PLTE chunk's data is grey.
bool paletteIsGrey(QByteArrayView plte) {
    for (qsizetype at = 0; at + 3 <= plte.size(); at += 3) {
        if (plte[at] != plte[at + 1] || plte[at + 1] != plte[at + 2])
            return false;
    }
    return true;
}

}  // namespace

bool srgbChunkCounts(QByteArrayView data, bool crcMatches, bool afterPaletteOrImageData,
                     bool seenBefore) {
    return data.size() == 1 && static_cast<std::uint8_t>(data[0]) <= 3 && crcMatches &&
           !afterPaletteOrImageData && !seenBefore;
}

ImageClaim pngClaim(QByteArrayView bytes) {
    ImageClaim claim;
    std::uint64_t imageDataBytes = 0, leastInflated = 0;
    bool header = false, inImageData = false, imageDataEnded = false;
    qsizetype wholeUntil = 8;  // the end of the last whole chunk
    const PngWalkEnd end = walkPngChunks(bytes, [&](const PngChunk& chunk) {
        if (!header) {
            if (!chunk.whole || !chunk.is("IHDR") || chunk.length != 13)
                return false;
            header = true;
            claim.width = bigEndian32(chunk.data, 0);
            claim.height = bigEndian32(chunk.data, 4);
            leastInflated = leastInflatedBytes(chunk.data);
        } else if (imageDataEnded || (inImageData && !chunk.is("IDAT"))) {
            // Past the image data: what is cut or damaged there is left out, as the general
            // reader skips it, and the image stays whole.
            imageDataEnded = true;
            if (!chunk.whole || !chunk.crcMatches()) {
                claim.tailDroppedAt = chunk.at;
                return false;
            }
        } else if (chunk.whole && chunk.is("IDAT")) {
            inImageData = true;
            imageDataBytes += chunk.length;
        }
        if (chunk.whole)
            wholeUntil = chunk.end();
        return true;
    });
    if (!header) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    // A chunk that runs past the end of the file before the image data is over: its length
    // is damage or the file was cut, and a reader believing it would allocate for it.
    if (end == PngWalkEnd::cut && !claim.tailDroppedAt) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    // A file that just stops, without its end chunk: the readers get one, and judge the image
    // data for themselves.
    if (end == PngWalkEnd::fileEnds)
        claim.tailDroppedAt = wholeUntil;
    if (leastInflated > mostInflatedBytes(imageDataBytes)) {
        claim.refusal = end == PngWalkEnd::endChunk || imageDataEnded
                            ? LoadFailureReason::notAnImage
                            : LoadFailureReason::truncatedImage;
    }
    return claim;
}

bool PngChunk::crcMatches() const {
    // The CRC covers the type and the data.
    if (!whole)
        return false;
    const auto* end = reinterpret_cast<const std::uint8_t*>(data.data() + data.size());
    const std::uint32_t stored = std::uint32_t{end[0]} << 24 | std::uint32_t{end[1]} << 16 |
                                 std::uint32_t{end[2]} << 8 | end[3];
    return libdeflate_crc32(0, type.data(), static_cast<std::size_t>(length) + 4) == stored;
}

std::optional<SourceTraits> readPngTraits(QByteArrayView bytes) {
    if (bytes.size() < 26 || !isPng(bytes) || bytes.sliced(12, 4) != QByteArrayView("IHDR")) {
        return std::nullopt;
    }
    // IHDR: bit depth at byte 24, colour type at 25 (0 grey, 4 grey with alpha, 3 palette).
    const std::uint8_t depth = static_cast<std::uint8_t>(bytes[24]);
    const std::uint8_t colourType = static_cast<std::uint8_t>(bytes[25]);
    SourceTraits traits;
    traits.grey = colourType == 0 || colourType == 4;
    // A palette's entries are 8-bit whatever the index depth.
    traits.bitsPerComponent = colourType == 3 ? 8 : depth;

    // Without cHRM, a gAMA of 1/2.2 is what programs write for sRGB (ImageMagick for every grey
    // PNG): the primaries are sRGB's, and so is the tone curve, as browsers and libpng's own
    // reader take it (a plain 2.2 power curve would crush the shadows).
    bool srgbOrIccChunk = false, gammaSrgb = false, chromaticitiesSrgb = true;
    bool seenSrgb = false, afterPaletteOrImageData = false;
    // The image data is stepped over, not read.
    walkPngChunks(bytes, [&](const PngChunk& chunk) {
        if (!chunk.whole || chunk.is("IEND"))
            return false;
        const QByteArrayView data = chunk.data;
        if (chunk.is("IDAT") || chunk.is("PLTE")) {
            afterPaletteOrImageData = true;
            // The drawing of a palette image hides its palette: whether its colours are all
            // grey decides its colour mode.
            if (chunk.is("PLTE") && colourType == 3 && !traits.paletteIsGrey)
                traits.paletteIsGrey = paletteIsGrey(data);
        } else if (chunk.is("sRGB")) {
            srgbOrIccChunk = srgbOrIccChunk || srgbChunkCounts(data, chunk.crcMatches(),
                                                               afterPaletteOrImageData, seenSrgb);
            seenSrgb = true;
        } else if (chunk.is("iCCP")) {
            srgbOrIccChunk = true;
            traits.iccProfile = iccpProfile(data);
        } else if (chunk.is("gAMA") && chunk.length == 4) {
            gammaSrgb = gammaNearSrgb(bigEndian32(data, 0));
        } else if (chunk.is("cHRM")) {
            chromaticitiesSrgb = chromaticitiesAreSrgb(data, traits.grey);
        } else if (chunk.is("eXIf")) {
            traits.exifOrientation = exifOrientation(data);
        }
        return true;
    });
    traits.gammaMeansSrgb = !srgbOrIccChunk && gammaSrgb && chromaticitiesSrgb;
    return traits;
}

}  // namespace velvik::fileio
