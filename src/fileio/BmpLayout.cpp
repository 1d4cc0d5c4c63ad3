#include "fileio/BmpLayout.h"

#include <algorithm>
#include <cstdlib>

namespace velvik::fileio {
namespace {

constexpr qsizetype kFileHeaderBytes = 14;

}  // namespace

std::optional<BmpLayout> readBmpLayout(QByteArrayView bytes) {
    // The file header (its last field the pixel array's offset), then the info header, whose
    // own size tells its kind: 12 for OS/2's (16-bit sides, never compressed, 3-byte colours),
    // 40 and more for Windows' (signed sides, a negative height for rows stored top down).
    if (bytes.size() < 26 || !bytes.startsWith("BM"))
        return std::nullopt;
    BmpLayout layout;
    const std::uint32_t offset = bmpField(bytes, 10, 4);
    const std::uint32_t infoSize = bmpField(bytes, 14, 4);
    std::int64_t headersEnd = kFileHeaderBytes + infoSize;
    std::int64_t used = 0;
    if (infoSize == 12) {
        layout.width = bmpField(bytes, 18, 2);
        layout.height = bmpField(bytes, 20, 2);
        layout.bitsPerPixel = static_cast<int>(bmpField(bytes, 24, 2));
        layout.paletteEntryBytes = 3;
    } else if (infoSize >= 40 && bytes.size() >= kFileHeaderBytes + 40) {
        layout.width = bmpSignedField(bytes, 18);
        const std::int64_t height = bmpSignedField(bytes, 22);
        layout.topDown = height < 0;
        layout.height = std::abs(height);
        layout.bitsPerPixel = static_cast<int>(bmpField(bytes, 28, 2));
        layout.compression = bmpField(bytes, 30, 4);
        used = bmpField(bytes, 46, 4);
    } else {
        return std::nullopt;
    }
    if (layout.compression == kBmpBitFields || layout.compression == kBmpAlphaBitFields) {
        // The masks lie in a header of 52 bytes or more (alpha's from 56 on); after the 40-byte
        // header, three follow it, or four where alpha has one too.
        const int count = layout.compression == kBmpAlphaBitFields ? 4 : 3;
        qsizetype masksAt = kFileHeaderBytes + (infoSize < 52 ? infoSize : 40);
        if (infoSize < 52)
            headersEnd += 4 * count;
        const int inHeader = infoSize >= 56 ? 4 : infoSize >= 52 ? 3 : count;
        for (int i = 0; i < inHeader; ++i, masksAt += 4) {
            if (masksAt + 4 > bytes.size())
                return std::nullopt;
            layout.masks[static_cast<std::size_t>(i)] = bmpField(bytes, masksAt, 4);
        }
    }
    if (layout.bitsPerPixel >= 1 && layout.bitsPerPixel <= 8) {
        // As many colours as the header says it uses, else one for every index.
        layout.paletteEntries = used > 0 ? used : std::int64_t{1} << layout.bitsPerPixel;
        layout.paletteAt = static_cast<qsizetype>(std::min<std::int64_t>(headersEnd, bytes.size()));
    }
    layout.rowsAt = std::max<std::int64_t>(
        offset, headersEnd + layout.paletteEntries * layout.paletteEntryBytes);
    return layout;
}

}  // namespace velvik::fileio
