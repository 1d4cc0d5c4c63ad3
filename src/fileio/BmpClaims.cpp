// The claims rules of the bitmap formats of Windows and WAP: BMP, ICO/CUR and WBMP.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "fileio/BmpLayout.h"
#include "fileio/ImageClaims.h"
#include "fileio/PngChunkWalk.h"

namespace velvik::fileio {
namespace {

// Whether height rows of width pixels at bitsPerPixel lie in available bytes: every row padded
// but the last, which readers take without its padding.
bool rowsPresent(std::int64_t width, std::int64_t height, std::int64_t bitsPerPixel,
                 std::int64_t available) {
    const double needed = static_cast<double>(bmpPaddedRowBytes(width, bitsPerPixel)) *
                              static_cast<double>(height - 1) +
                          static_cast<double>(bmpRowSampleBytes(width, bitsPerPixel));
    return needed <= static_cast<double>(available);
}

// How many bytes a run-length coded bitmap's codes take (RLE8, or RLE4 with two pixels a byte
// of literal data): each code is a run, a literal run, an end of row, a move, or the end of the
// bitmap. They are whole when they reach the end of the bitmap or of its last row before the
// data ends; nullopt when the data ends first.
std::optional<qsizetype> runLengthCodeBytes(QByteArrayView data, std::int64_t width,
                                            std::int64_t height, bool fourBit) {
    std::int64_t x = 0, y = 0;
    const auto reachedEnd = [&] { return y >= height || (y == height - 1 && x >= width); };
    qsizetype at = 0;
    while (!reachedEnd()) {
        if (at + 2 > data.size())
            return std::nullopt;
        const std::uint8_t count = static_cast<std::uint8_t>(data[at]);
        const std::uint8_t code = static_cast<std::uint8_t>(data[at + 1]);
        at += 2;
        if (count > 0) {
            x += count;
        } else if (code == 0) {  // end of row
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap
            return at;
        } else if (code == 2) {  // move right and down
            if (at + 2 > data.size())
                return std::nullopt;
            x += static_cast<std::uint8_t>(data[at]);
            y += static_cast<std::uint8_t>(data[at + 1]);
            at += 2;
        } else {  // code literal pixels, their bytes padded to an even count
            const qsizetype bytes = fourBit ? (code + 1) / 2 : code;
            at += bytes + (bytes & 1);
            if (at > data.size())
                return std::nullopt;
            x += code;
        }
    }
    return at;
}

// The rule for a device-independent bitmap's pixels as stored in a BMP file or an icon:
// width x height at bitsPerPixel from pixels on.
std::optional<LoadFailureReason> dibPixelsRefusal(QByteArrayView pixels, std::int64_t width,
                                                  std::int64_t height, std::int64_t bitsPerPixel,
                                                  std::uint32_t compression) {
    constexpr std::int64_t kDepths[] = {1, 2, 4, 8, 16, 24, 32};
    if (std::find(std::begin(kDepths), std::end(kDepths), bitsPerPixel) == std::end(kDepths))
        return LoadFailureReason::notAnImage;
    if (compression == kBmpRgb || compression == kBmpBitFields ||
        compression == kBmpAlphaBitFields) {
        if (!rowsPresent(width, height, bitsPerPixel, pixels.size()))
            return LoadFailureReason::truncatedImage;
        return std::nullopt;
    }
    if ((compression == kBmpRle8 && bitsPerPixel == 8) ||
        (compression == kBmpRle4 && bitsPerPixel == 4)) {
        // Only the codes count, not what follows the end of the bitmap.
        const std::optional<qsizetype> codeBytes =
            runLengthCodeBytes(pixels, width, height, compression == kBmpRle4);
        if (!codeBytes)
            return LoadFailureReason::truncatedImage;
        if (!fitsRatio(static_cast<double>(width) * static_cast<double>(height), *codeBytes,
                       kCompressedPixelsPerByte)) {
            return LoadFailureReason::notAnImage;
        }
        return std::nullopt;
    }
    return LoadFailureReason::notAnImage;  // JPEG or PNG inside, or no known coding
}

}  // namespace

ImageClaim bmpClaim(QByteArrayView bytes) {
    ImageClaim claim;
    const std::optional<BmpLayout> layout = readBmpLayout(bytes);
    if (!layout) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    claim.width = layout->width;
    claim.height = layout->height;
    if (claim.width < 1 || claim.height < 1) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    // The rows are counted from where they are read, not from an offset into the headers.
    if (layout->rowsAt > bytes.size()) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    claim.refusal =
        dibPixelsRefusal(bytes.sliced(static_cast<qsizetype>(layout->rowsAt)), claim.width,
                         claim.height, layout->bitsPerPixel, layout->compression);
    return claim;
}

ImageClaim icoClaim(QByteArrayView bytes) {
    ImageClaim claim;
    // A directory of icons, of which the reader takes the first: its side in a byte (0 for
    // 256), the size and offset of its image, a PNG file or a bitmap without file header
    // whose height counts its colours and its mask.
    if (bytes.size() < 6 + 16 || bmpField(bytes, 4, 2) == 0) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    const std::uint32_t size = bmpField(bytes, 6 + 8, 4);
    const std::uint32_t at = bmpField(bytes, 6 + 12, 4);
    if (at > bytes.size() || size > bytes.size() - at) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    const QByteArrayView image = bytes.sliced(at, size);
    if (isPng(image)) {
        claim = pngClaim(image);
        claim.tailDroppedAt.reset();  // the icon reader reads the PNG as it is
        return claim;
    }
    if (image.size() < 16) {
        claim.refusal = LoadFailureReason::truncatedImage;
        return claim;
    }
    const std::uint32_t infoSize = bmpField(image, 0, 4);
    const std::int64_t storedBits = bmpField(image, 14, 2);
    const std::int64_t bitsPerPixel = storedBits > 0 ? storedBits : bmpField(bytes, 6 + 6, 2);
    const std::uint32_t compression = image.size() >= 20 ? bmpField(image, 16, 4) : 0;
    const std::int64_t listedWidth = static_cast<std::uint8_t>(bytes[6]);
    const std::int64_t listedHeight = static_cast<std::uint8_t>(bytes[7]);
    claim.width = listedWidth > 0 ? listedWidth : bmpSignedField(image, 4);
    claim.height = listedHeight > 0 ? listedHeight : std::abs(bmpSignedField(image, 8)) / 2;
    if (claim.width < 1 || claim.height < 1 || infoSize < 12 || infoSize > image.size()) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    // The colour table of an indexed bitmap stands between its header and its pixels: as many
    // entries as it says it uses, else one for every index.
    const std::int64_t used = infoSize >= 36 && image.size() >= 36 ? bmpField(image, 32, 4) : 0;
    const std::int64_t entries = bitsPerPixel > 8 ? 0
                                 : used > 0       ? std::min(used, std::int64_t{1} << bitsPerPixel)
                                                  : std::int64_t{1} << bitsPerPixel;
    const qsizetype pixelsAt =
        static_cast<qsizetype>(std::min<std::int64_t>(infoSize + 4 * entries, image.size()));
    claim.refusal = dibPixelsRefusal(image.sliced(pixelsAt), claim.width, claim.height,
                                     bitsPerPixel, compression);
    // Below 32 bits a pixel, the mask after the colours is the icon's transparency: a bit a
    // pixel, rows padded to four bytes.
    const std::int64_t colourBytes = bmpPaddedRowBytes(claim.width, bitsPerPixel) * claim.height;
    if (!claim.refusal && bitsPerPixel < 32 &&
        !rowsPresent(claim.width, claim.height, 1, image.size() - pixelsAt - colourBytes)) {
        claim.refusal = LoadFailureReason::truncatedImage;
    }
    return claim;
}

namespace {

// A WBMP's header: type 0 (one bit a pixel, no compression), a byte without extensions, then
// width and height in bytes of seven bits each, most significant first. The rows follow, a
// whole byte each.
struct WbmpHeader {
    std::int64_t width = 0, height = 0;
    qsizetype rowsAt = 0;
    std::int64_t rowBytes() const { return (width + 7) / 8 * height; }
};

std::optional<WbmpHeader> readWbmpHeader(QByteArrayView bytes) {
    WbmpHeader header;
    qsizetype at = 2;
    const auto readNumber = [&](std::int64_t& value) {
        for (int i = 0; i < 4 && at < bytes.size(); ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(bytes[at++]);
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    };
    if (bytes.size() < 4 || bytes[0] != '\0' || bytes[1] != '\0' || !readNumber(header.width) ||
        !readNumber(header.height) || header.width < 1 || header.height < 1) {
        return std::nullopt;
    }
    header.rowsAt = at;
    return header;
}

}  // namespace

bool isWbmp(QByteArrayView bytes) {
    // No signature: a header whose rows end the file exactly makes one.
    const std::optional<WbmpHeader> header = readWbmpHeader(bytes);
    return header && header->rowBytes() == bytes.size() - header->rowsAt;
}

ImageClaim wbmpClaim(QByteArrayView bytes) {
    ImageClaim claim;
    const std::optional<WbmpHeader> header = readWbmpHeader(bytes);
    if (!header) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    claim.width = header->width;
    claim.height = header->height;
    if (header->rowBytes() > bytes.size() - header->rowsAt)
        claim.refusal = LoadFailureReason::truncatedImage;
    return claim;
}

}  // namespace velvik::fileio
