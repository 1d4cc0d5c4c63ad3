#include "fileio/JpegMarkers.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fileio/ImageClaims.h"
#include "fileio/TiffDirectory.h"

namespace velvik::fileio {
namespace {

constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;

std::uint8_t byteAt(QByteArrayView bytes, qsizetype at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

// SOF0...SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool isFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// One piece of a profile split over APP2 segments: "ICC_PROFILE\0", its sequence number
// (from 1) and the number of pieces, then the bytes.
struct ProfilePiece {
    int sequence;
    int count;
    QByteArrayView bytes;
};

// The pieces in order of their sequence numbers; empty unless they form one whole profile.
QByteArray joinProfile(QList<ProfilePiece> pieces) {
    std::sort(pieces.begin(), pieces.end(),
              [](const ProfilePiece& a, const ProfilePiece& b) { return a.sequence < b.sequence; });
    QByteArray profile;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].sequence != i + 1 || pieces[i].count != pieces.size())
            return {};
        if (profile.size() + pieces[i].bytes.size() > kMaxIccProfileBytes)
            return {};
        profile.append(pieces[i].bytes);
    }
    return profile;
}

}  // namespace

std::optional<SourceTraits> readJpegTraits(QByteArrayView bytes) {
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
        return std::nullopt;
    SourceTraits traits;
    QList<ProfilePiece> pieces;
    const QByteArrayView iccSignature("ICC_PROFILE\0", 12);
    // Each segment: 0xFF, the marker, a two-byte length that counts itself, the data.
    for (qsizetype at = 2; at <= bytes.size() - 4;) {
        if (byteAt(bytes, at) != 0xFF)
            break;
        const std::uint8_t marker = byteAt(bytes, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const qsizetype length = byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3);
        if (marker == kStartOfScan || length < 2 || length > bytes.size() - at - 2)
            break;
        const QByteArrayView data = bytes.sliced(at + 4, length - 2);
        if (isFrameHeader(marker) && data.size() >= 6) {
            // Precision, height, width, then the component count.
            traits.cmyk = byteAt(data, 5) == 4;
        } else if (marker == kApp2 && data.startsWith(iccSignature) && data.size() >= 14) {
            pieces.append({byteAt(data, 12), byteAt(data, 13), data.sliced(14)});
        } else if (marker == kApp1 && data.startsWith(QByteArrayView("Exif\0\0", 6))) {
            traits.exifOrientation = exifOrientation(data);
        }
        at += 2 + length;
    }
    traits.iccProfile = joinProfile(std::move(pieces));
    return traits;
}

namespace {

// What the frame header says: the image's size and the blocks its components' samples make.
struct JpegFrame {
    std::int64_t width = 0, height = 0;
    bool arithmetic = false;
    // The 8 x 8 blocks of every component, without the padding to whole MCUs.
    double blocks = 0;
};

std::optional<JpegFrame> readFrame(std::uint8_t marker, QByteArrayView data) {
    // Precision, height, width, component count, then 3 bytes a component: its id, its
    // sampling factors (horizontal in the high four bits) and its table.
    if (data.size() < 6)
        return std::nullopt;
    JpegFrame frame;
    frame.height = byteAt(data, 1) << 8 | byteAt(data, 2);
    frame.width = byteAt(data, 3) << 8 | byteAt(data, 4);
    frame.arithmetic = marker >= 0xC9;
    const int components = byteAt(data, 5);
    if (components < 1 || data.size() < 6 + 3 * components)
        return std::nullopt;
    int most[2] = {1, 1};
    for (int c = 0; c < components; ++c) {
        const std::uint8_t factors = byteAt(data, 6 + 3 * c + 1);
        most[0] = std::max(most[0], factors >> 4);
        most[1] = std::max(most[1], factors & 15);
    }
    for (int c = 0; c < components; ++c) {
        const std::uint8_t factors = byteAt(data, 6 + 3 * c + 1);
        const auto blocksAlong = [](std::int64_t side, int factor, int mostFactor) {
            const std::int64_t samples = (side * factor + mostFactor - 1) / mostFactor;
            return static_cast<double>((samples + 7) / 8);
        };
        frame.blocks += blocksAlong(frame.width, std::max(factors >> 4, 1), most[0]) *
                        blocksAlong(frame.height, std::max(factors & 15, 1), most[1]);
    }
    return frame;
}

// The end of the entropy-coded data that begins at at: the next marker that is neither a
// stuffed zero nor a restart, or the end of the bytes.
qsizetype entropyCodedEnd(QByteArrayView bytes, qsizetype at) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = begin + bytes.size();
    for (const std::uint8_t* p = begin + at; p < end;) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (!p || p + 1 >= end)
            return bytes.size();
        const std::uint8_t next = p[1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
            p += next == 0xFF ? 1 : 2;
            continue;
        }
        return p - begin;
    }
    return bytes.size();
}

}  // namespace

ImageClaim jpegClaim(QByteArrayView bytes) {
    ImageClaim claim;
    std::optional<JpegFrame> frame;
    std::int64_t codedBytes = 0;
    bool scanned = false, ended = false;
    qsizetype at = 2;
    while (at + 2 <= bytes.size() && !ended) {
        if (byteAt(bytes, at) != 0xFF) {
            // Stray bytes between segments: readers skip them to the next marker.
            ++at;
            continue;
        }
        const std::uint8_t marker = byteAt(bytes, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            ended = true;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;  // markers without a segment
            continue;
        }
        if (at + 4 > bytes.size())
            break;
        const qsizetype length = byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3);
        if (length < 2 || length > bytes.size() - at - 2)
            break;  // a segment the file cuts
        const QByteArrayView data = bytes.sliced(at + 4, length - 2);
        at += 2 + length;
        if (isFrameHeader(marker) && !frame) {
            frame = readFrame(marker, data);
            if (!frame)
                break;
        } else if (marker == kStartOfScan) {
            const qsizetype end = entropyCodedEnd(bytes, at);
            codedBytes += end - at;
            scanned = true;
            at = end;
        }
    }
    if (!frame) {
        claim.refusal = LoadFailureReason::notAnImage;
        return claim;
    }
    claim.width = frame->width;
    claim.height = frame->height;
    if (!scanned) {
        claim.refusal = ended ? LoadFailureReason::notAnImage : LoadFailureReason::truncatedImage;
        return claim;
    }
    // Huffman coding spends at least a bit on every block; arithmetic coding can spend less.
    const bool fits = frame->arithmetic
                          ? fitsRatio(static_cast<double>(frame->width) * frame->height, codedBytes,
                                      kCompressedPixelsPerByte)
                          : frame->blocks <= static_cast<double>(codedBytes) * 8;
    if (!fits)
        claim.refusal = LoadFailureReason::notAnImage;
    return claim;
}

}  // namespace velvik::fileio
