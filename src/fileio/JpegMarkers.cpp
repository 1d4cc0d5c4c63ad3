#include "fileio/JpegMarkers.h"

#include <QList>

#include <algorithm>
#include <cstdint>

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

}  // namespace velvik::fileio
