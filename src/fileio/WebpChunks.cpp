#include "fileio/WebpChunks.h"

#include <cstdint>

#include "fileio/TiffDirectory.h"

namespace velvik::fileio {

std::optional<SourceTraits> readWebpTraits(QByteArrayView bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.sliced(8, 4) != "WEBP")
        return std::nullopt;
    SourceTraits traits;
    // Each chunk: a four-character code, a little-endian size, the data padded to even size.
    for (qsizetype at = 12; at <= bytes.size() - 8;) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<std::uint8_t>(bytes[at + 4 + i]);
        if (size > static_cast<std::uint64_t>(bytes.size() - at - 8))
            break;
        const QByteArrayView type = bytes.sliced(at, 4);
        const QByteArrayView data = bytes.sliced(at + 8, size);
        if (type == "ICCP" && data.size() <= kMaxIccProfileBytes)
            traits.iccProfile = data.toByteArray();
        else if (type == "EXIF")
            traits.exifOrientation = exifOrientation(data);
        at += 8 + static_cast<qsizetype>(size) + (size & 1);
    }
    return traits;
}

}  // namespace velvik::fileio
