#include "fileio/WebpChunks.h"

#include <cstdint>

#include "fileio/ImageClaims.h"
#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

bool isWebp(QByteArrayView bytes) {
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP";
}

std::uint32_t littleEndian(QByteArrayView bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Calls visit(type, data, whole) for each chunk: a four-character code, a little-endian size,
// the data padded to even size. A chunk the file cuts is visited with what is there (whole
// false) and ends the walk.
template <class Visit>
void forEachChunk(QByteArrayView bytes, const Visit& visit) {
    for (qsizetype at = 12; at <= bytes.size() - 8;) {
        const std::uint32_t size = littleEndian(bytes, at + 4, 4);
        const qsizetype left = bytes.size() - at - 8;
        const bool whole = size <= static_cast<std::uint64_t>(left);
        visit(bytes.sliced(at, 4), bytes.sliced(at + 8, whole ? size : left), whole);
        if (!whole)
            return;
        at += 8 + static_cast<qsizetype>(size) + (size & 1);
    }
}

// The canvas a VP8X chunk declares, or the frame of a lossy or lossless image chunk.
void readSize(QByteArrayView type, QByteArrayView data, ImageClaim& claim) {
    if (type == "VP8X" && data.size() >= 10) {
        claim.width = littleEndian(data, 4, 3) + 1;
        claim.height = littleEndian(data, 7, 3) + 1;
    } else if (type == "VP8 " && data.size() >= 10 && data.sliced(3, 3) == "\x9d\x01\x2a") {
        claim.width = littleEndian(data, 6, 2) & 0x3FFF;
        claim.height = littleEndian(data, 8, 2) & 0x3FFF;
    } else if (type == "VP8L" && data.size() >= 5 && static_cast<std::uint8_t>(data[0]) == 0x2F) {
        const std::uint32_t bits = littleEndian(data, 1, 4);
        claim.width = (bits & 0x3FFF) + 1;
        claim.height = (bits >> 14 & 0x3FFF) + 1;
    }
}

}  // namespace

std::optional<SourceTraits> readWebpTraits(QByteArrayView bytes) {
    if (!isWebp(bytes))
        return std::nullopt;
    SourceTraits traits;
    forEachChunk(bytes, [&](QByteArrayView type, QByteArrayView data, bool whole) {
        if (!whole)
            return;
        if (type == "ICCP" && data.size() <= kMaxIccProfileBytes)
            traits.iccProfile = data.toByteArray();
        else if (type == "EXIF")
            traits.exifOrientation = exifOrientation(data);
    });
    return traits;
}

ImageClaim webpClaim(QByteArrayView bytes) {
    ImageClaim claim;
    if (!isWebp(bytes)) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    // The image chunks: a still image's lossy or lossless data and its alpha, or an
    // animation's frames.
    std::int64_t imageBytes = 0;
    bool sized = false, cut = false;
    forEachChunk(bytes, [&](QByteArrayView type, QByteArrayView data, bool whole) {
        const bool image = type == "VP8 " || type == "VP8L" || type == "ALPH" || type == "ANMF";
        if (!sized) {
            readSize(type, data, claim);
            sized = claim.width > 0;
        }
        if (image) {
            imageBytes += data.size();
            cut = cut || !whole;
        }
    });
    if (!sized)
        claim.refusal = LoadFailureReason::notAnImage;
    else if (cut || imageBytes == 0)
        claim.refusal = LoadFailureReason::truncatedImage;
    else if (!fitsRatio(static_cast<double>(claim.width) * static_cast<double>(claim.height),
                        imageBytes, kCompressedPixelsPerByte))
        claim.refusal = LoadFailureReason::notAnImage;
    return claim;
}

}  // namespace velvik::fileio
