// The claims rule of TIFF files: the first directory's image against its strips' or tiles' bytes.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/ImageClaims.h"
#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

constexpr std::uint32_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
                        kCompression = 259, kPhotometric = 262, kStripOffsets = 273,
                        kSamplesPerPixel = 277, kStripByteCounts = 279, kTileWidth = 322,
                        kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325;

// What the first directory says of the image, its samples and where its pixel data lies.
struct TiffLayout {
    std::int64_t width = 0, height = 0;
    // The tiles' size; none for strips.
    std::int64_t tileWidth = 0, tileLength = 0;
    // As a reader takes them: the first value, the defaults where a tag is absent.
    std::uint32_t bits = 1, compression = 1, photometric = 0, samples = 1;
    // The largest sample count and size among the entries that can be read, in any integer
    // type: what a reader that takes any of them may allocate for.
    std::uint32_t mostBits = 1, mostSamples = 1;
    // Every tag that decides the stored size was a SHORT read whole.
    bool known = true;
    std::optional<TiffDirectory::Entry> offsets, byteCounts;
};

TiffLayout readLayout(const TiffDirectory& directory) {
    TiffLayout layout;
    const bool whole = directory.forEachEntry([&](const TiffDirectory::Entry& entry) {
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
            *most = std::max(*most, *any);
    });
    if (!whole)
        layout.known = false;
    return layout;
}

// The bytes of the strips or tiles that lie within the file, each byte once however many of
// them claim it (strips that share their bytes code them only once); nullopt when one of them
// runs past its end (the file was cut, or the directory is damaged).
std::optional<std::int64_t> pixelDataBytes(const TiffDirectory& directory, const TiffLayout& layout,
                                           std::int64_t fileBytes) {
    if (!layout.offsets)
        return 0;
    if (!layout.byteCounts) {
        // Readers estimate the missing counts from where the data begins.
        const std::int64_t first = directory.unsignedAt(*layout.offsets, 0).value_or(fileBytes);
        return std::max<std::int64_t>(fileBytes - first, 0);
    }
    const std::uint32_t count = std::min(layout.offsets->count, layout.byteCounts->count);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // begin, end
    ranges.reserve(std::min<std::uint32_t>(count, 1u << 20));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<std::uint32_t> offset = directory.unsignedAt(*layout.offsets, i);
        const std::optional<std::uint32_t> size = directory.unsignedAt(*layout.byteCounts, i);
        if (!offset || !size)
            break;  // a list cut short: what was read
        if (std::int64_t{*offset} + *size > fileBytes)
            return std::nullopt;
        ranges.emplace_back(*offset, std::int64_t{*offset} + *size);
    }
    std::sort(ranges.begin(), ranges.end());
    std::int64_t total = 0, coveredTo = 0;
    for (const auto& [begin, end] : ranges) {
        total += std::max<std::int64_t>(end - std::max(begin, coveredTo), 0);
        coveredTo = std::max(coveredTo, end);
    }
    return total;
}

}  // namespace

ImageClaim tiffClaim(QByteArrayView bytes) {
    ImageClaim claim;
    const std::optional<TiffDirectory> directory = TiffDirectory::first(bytes);
    if (!directory) {
        // A directory that would lie past the end: writers often put it last, and the file was
        // cut before it.
        const bool little = bytes.startsWith(QByteArrayView("II*\0", 4));
        const bool cut = bytes.size() >= 8 && TiffDirectory::offsetOfFirst(bytes) >= bytes.size();
        claim.refusal = cut && (little || bytes.startsWith(QByteArrayView("MM\0*", 4)))
                            ? LoadFailureReason::truncatedImage
                            : LoadFailureReason::notAnImage;
        return claim;
    }
    const std::optional<TiffLayout> layout = readLayout(*directory);
    claim.width = layout->width;
    claim.height = layout->height;
    const std::optional<std::int64_t> dataBytes = pixelDataBytes(*directory, *layout, bytes.size());
    if (!dataBytes) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    // In floating point: the counts come from the file. A reader decodes whole tiles, the
    // padding past the image's right and bottom edges included.
    const auto paddedTo = [](std::int64_t side, std::int64_t tile) {
        return tile > 0 ? static_cast<double>((side + tile - 1) / tile) * static_cast<double>(tile)
                        : static_cast<double>(side);
    };
    const bool tiled = layout->tileWidth > 0 && layout->tileLength > 0;
    const double codedWidth = paddedTo(claim.width, tiled ? layout->tileWidth : 0);
    const double codedHeight = paddedTo(claim.height, tiled ? layout->tileLength : 0);
    const auto sampleBytes = [&](std::uint32_t size, std::uint32_t count) {
        return std::ceil(codedWidth * size * count / 8) * codedHeight;
    };
    // Samples stored as they are must all be there. YCbCr may store its chroma subsampled, in
    // fewer bytes than its samples, and is held to the ratio instead.
    constexpr std::uint32_t kUncompressed = 1, kYCbCr = 6;
    if (layout->known && layout->compression == kUncompressed && layout->photometric != kYCbCr) {
        if (sampleBytes(layout->bits, layout->samples) > static_cast<double>(*dataBytes))
            claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    // The reader allocates for samples, not pixels: hundreds of samples a pixel make each pixel
    // hundreds of bytes. The ratio holds for those bytes too.
    if (!fitsRatio(static_cast<double>(claim.width) * static_cast<double>(claim.height), *dataBytes,
                   kCompressedPixelsPerByte) ||
        !fitsRatio(sampleBytes(layout->mostBits, layout->mostSamples), *dataBytes,
                   kCompressedPixelsPerByte)) {
        claim.refusal = LoadFailureReason::notAnImage;
    }
    return claim;
}

}  // namespace velvik::fileio
