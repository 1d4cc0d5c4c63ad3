// The claims rule of TIFF files: the first directory's image against its strips' or tiles' bytes.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/DeflateBound.h"
#include "fileio/ImageClaims.h"
#include "fileio/TiffClaims.h"
#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

constexpr std::uint32_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
                        kCompression = 259, kPhotometric = 262, kStripOffsets = 273,
                        kSamplesPerPixel = 277, kStripByteCounts = 279, kPlanar = 284,
                        kTileWidth = 322, kTileLength = 323, kTileOffsets = 324,
                        kTileByteCounts = 325;

// What the first directory says of the image, its samples and where its pixel data lies.
struct TiffLayout {
    std::int64_t width = 0, height = 0;
    // The tiles' size; none for strips.
    std::int64_t tileWidth = 0, tileLength = 0;
    // As a reader takes them: the first value, the defaults where a tag is absent.
    std::uint32_t bits = 1, compression = 1, photometric = 0, samples = 1, planar = 1;
    // The sample count and size in any integer type: what a reader that converts them may
    // allocate for.
    std::uint32_t mostBits = 1, mostSamples = 1;
    // Every tag that decides the stored size was a SHORT read whole.
    bool known = true;
    std::optional<TiffDirectory::Entry> offsets, byteCounts;
};

TiffLayout readLayout(const TiffDirectory& directory) {
    TiffLayout layout;
    const bool whole = directory.forEachFirstEntry([&](const TiffDirectory::Entry& entry) {
        const std::optional<std::uint32_t> any = directory.firstUnsigned(entry);
        switch (entry.tag) {
            case kImageWidth:
                layout.width = any.value_or(0);
                return;
            case kImageLength:
                layout.height = any.value_or(0);
                return;
            case kTileWidth:
                layout.tileWidth = any.value_or(0);
                return;
            case kTileLength:
                layout.tileLength = any.value_or(0);
                return;
            case kStripOffsets:
            case kTileOffsets:
                layout.offsets = entry;
                return;
            case kStripByteCounts:
            case kTileByteCounts:
                layout.byteCounts = entry;
                return;
            default:
                break;
        }
        std::uint32_t* value = entry.tag == kBitsPerSample     ? &layout.bits
                               : entry.tag == kCompression     ? &layout.compression
                               : entry.tag == kSamplesPerPixel ? &layout.samples
                               : entry.tag == kPhotometric     ? &layout.photometric
                               : entry.tag == kPlanar          ? &layout.planar
                                                               : nullptr;
        if (!value)
            return;
        const std::optional<std::uint32_t> first = directory.firstShort(entry);
        layout.known = layout.known && first.has_value();
        if (first)
            *value = *first;
        std::uint32_t* most = entry.tag == kBitsPerSample     ? &layout.mostBits
                              : entry.tag == kSamplesPerPixel ? &layout.mostSamples
                                                              : nullptr;
        if (most && any)
            *most = *any;
    });
    if (!whole)
        layout.known = false;
    return layout;
}

// Whether size bytes from offset lie within a file of fileBytes.
bool withinFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileBytes) {
    return size <= fileBytes && offset <= fileBytes - size;
}

// The bytes of the strips or tiles that lie within the file, each byte once however many of
// them claim it (strips that share their bytes code them only once); nullopt when one of them
// runs past its end (the file was cut, or the directory is damaged).
std::optional<std::int64_t> pixelDataBytes(const TiffDirectory& directory, const TiffLayout& layout,
                                           std::int64_t fileBytes) {
    if (!layout.offsets)
        return 0;
    const auto fileSize = static_cast<std::uint64_t>(fileBytes);
    if (!layout.byteCounts) {
        // Readers estimate the missing counts from where the data begins.
        const std::uint64_t first = directory.unsignedAt(*layout.offsets, 0).value_or(fileSize);
        return static_cast<std::int64_t>(fileSize - std::min(first, fileSize));
    }
    const std::uint64_t count = std::min(layout.offsets->count, layout.byteCounts->count);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // begin, end
    ranges.reserve(std::min<std::uint64_t>(count, 1u << 20));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<std::uint64_t> offset = directory.unsignedAt(*layout.offsets, i);
        const std::optional<std::uint64_t> size = directory.unsignedAt(*layout.byteCounts, i);
        if (!offset || !size)
            break;  // a list cut short: what was read
        // BigTIFF's offsets and counts take 64 bits: compared without a sum that could wrap.
        if (!withinFile(*offset, *size, fileSize))
            return std::nullopt;
        ranges.emplace_back(static_cast<std::int64_t>(*offset),
                            static_cast<std::int64_t>(*offset + *size));
    }
    std::sort(ranges.begin(), ranges.end());
    std::int64_t total = 0, coveredTo = 0;
    for (const auto& [begin, end] : ranges) {
        total += std::max<std::int64_t>(end - std::max(begin, coveredTo), 0);
        coveredTo = std::max(coveredTo, end);
    }
    return total;
}

// Whether the first strip or tile holds a JPEG frame coded arithmetically, which may spend
// less than a bit on a block; a frame header not found counts as one.
bool mayBeArithmeticJpeg(const TiffDirectory& directory, const TiffLayout& layout,
                         QByteArrayView bytes) {
    if (!layout.offsets || !layout.byteCounts)
        return true;
    const std::optional<std::uint64_t> offset = directory.unsignedAt(*layout.offsets, 0);
    const std::optional<std::uint64_t> size = directory.unsignedAt(*layout.byteCounts, 0);
    if (!offset || !size || !withinFile(*offset, *size, static_cast<std::uint64_t>(bytes.size())))
        return true;
    const QByteArrayView data =
        bytes.sliced(static_cast<qsizetype>(*offset), static_cast<qsizetype>(*size));
    const auto byteAt = [&](qsizetype at) { return static_cast<std::uint8_t>(data[at]); };
    // The segments after the start of image, up to the first frame header.
    qsizetype at = 2;
    while (at + 4 <= data.size() && byteAt(0) == 0xFF && byteAt(1) == 0xD8 && byteAt(at) == 0xFF) {
        const std::uint8_t marker = byteAt(at + 1);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return marker >= 0xC9;
        at += 2 + (byteAt(at + 2) << 8 | byteAt(at + 3));
    }
    return true;
}

// Whether the strips' or tiles' dataBytes can code the image and its samples, by what the
// file's coding can stand for.
bool codingHolds(const TiffDirectory& directory, const TiffLayout& layout, QByteArrayView bytes,
                 double codedWidth, double codedHeight, std::int64_t dataBytes) {
    const auto data = static_cast<double>(dataBytes);
    // The bytes a decoder makes of the samples: each row of each plane starts on a byte.
    const double mostSampleBytes =
        layout.planar == 2
            ? std::ceil(codedWidth * layout.mostBits / 8) * layout.mostSamples * codedHeight
            : std::ceil(codedWidth * layout.mostBits * layout.mostSamples / 8) * codedHeight;
    // The general ratio holds for the pixels whatever the coding: a directory that declares no
    // bits or no samples makes no sample bytes, yet its pixels take a raster.
    const bool pixelsWithinRatio =
        fitsRatio(codedWidth * codedHeight, dataBytes, kCompressedPixelsPerByte);
    const bool withinRatio =
        pixelsWithinRatio && fitsRatio(mostSampleBytes, dataBytes, kCompressedPixelsPerByte);
    constexpr std::uint32_t kCcittRle = 2, kCcittG3 = 3, kCcittG4 = 4, kLzw = 5, kJpeg = 7,
                            kAdobeDeflate = 8, kCcittRleWord = 32771, kPackBits = 32773,
                            kDeflate = 32946;
    switch (layout.compression) {
        case kCcittRle:
        case kCcittG3:
        case kCcittG4:
        case kCcittRleWord:
            // Fax codes spend at least a bit on a row, however wide (a blank row of G4 is one
            // vertical code); they code one bit a pixel, nothing else.
            if (layout.known && layout.mostBits == 1 && layout.mostSamples == 1)
                return codedHeight <= data * 8;
            return withinRatio;
        case kPackBits:
            // A run is two bytes for at most 128.
            return pixelsWithinRatio && mostSampleBytes <= data * 64;
        case kLzw:
            // A code of 12 bits stands for at most 4096 bytes; narrower ones for fewer.
            return pixelsWithinRatio && fitsRatio(mostSampleBytes, dataBytes, kLzwBytesPerByte);
        case kAdobeDeflate:
        case kDeflate:
            return pixelsWithinRatio &&
                   mostSampleBytes <= static_cast<double>(
                                          mostInflatedBytes(static_cast<std::uint64_t>(dataBytes)));
        case kJpeg:
            // Huffman coding spends at least a bit on every 8 x 8 block of the first component;
            // arithmetic coding can spend less.
            if (mayBeArithmeticJpeg(directory, layout, bytes))
                return withinRatio;
            return fitsRatio(mostSampleBytes, dataBytes, kCompressedPixelsPerByte) &&
                   std::ceil(codedWidth / 8) * std::ceil(codedHeight / 8) <= data * 8;
        default:
            return withinRatio;
    }
}

}  // namespace

TiffClaim tiffClaimOfSamples(QByteArrayView bytes) {
    TiffClaim result;
    ImageClaim& claim = result.image;
    const std::optional<TiffDirectory> directory = TiffDirectory::first(bytes);
    if (!directory) {
        // A directory that would lie past the end: writers often put it last, and the file was
        // cut before it.
        const std::uint64_t offset = TiffDirectory::offsetOfFirst(bytes);
        const bool cut = offset != 0 && offset >= static_cast<std::uint64_t>(bytes.size());
        claim.refusal = cut ? LoadFailureReason::truncatedImage : LoadFailureReason::notAnImage;
        return result;
    }
    const TiffLayout layout = readLayout(*directory);
    claim.width = layout.width;
    claim.height = layout.height;
    result.bits = layout.mostBits;
    result.samples = layout.mostSamples;
    const std::optional<std::int64_t> dataBytes = pixelDataBytes(*directory, layout, bytes.size());
    if (!dataBytes) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return result;
    }
    // In floating point: the counts come from the file. A reader decodes whole tiles, the
    // padding past the image's right and bottom edges included.
    const auto paddedTo = [](std::int64_t side, std::int64_t tile) {
        return tile > 0 ? static_cast<double>((side + tile - 1) / tile) * static_cast<double>(tile)
                        : static_cast<double>(side);
    };
    const bool tiled = layout.tileWidth > 0 && layout.tileLength > 0;
    const double codedWidth = paddedTo(claim.width, tiled ? layout.tileWidth : 0);
    const double codedHeight = paddedTo(claim.height, tiled ? layout.tileLength : 0);
    // Samples stored as they are must all be there, each plane's rows starting on a byte.
    // YCbCr may store its chroma subsampled, in fewer bytes than its samples, and is held to
    // the general ratio instead.
    constexpr std::uint32_t kUncompressed = 1, kYCbCr = 6;
    if (layout.known && layout.compression == kUncompressed && layout.photometric != kYCbCr) {
        const double rows = layout.planar == 2 ? codedHeight * layout.samples : codedHeight;
        const double rowSamples = layout.planar == 2 ? 1 : layout.samples;
        if (std::ceil(codedWidth * layout.bits * rowSamples / 8) * rows >
            static_cast<double>(*dataBytes))
            claim.refusal = LoadFailureReason::truncatedImage;
        return result;
    }
    if (!codingHolds(*directory, layout, bytes, codedWidth, codedHeight, *dataBytes))
        claim.refusal = LoadFailureReason::notAnImage;
    return result;
}

ImageClaim tiffClaim(QByteArrayView bytes) {
    return tiffClaimOfSamples(bytes).image;
}

}  // namespace velvik::fileio
