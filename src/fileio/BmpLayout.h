#pragma once

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

namespace velvik::fileio {

// The layout of a BMP file as its headers give it: one reading, shared by the claims rule and
// the decoder, so that the rows counted are the rows read.
struct BmpLayout {
    std::int64_t width = 0;   // as stored; may be below 1 in a damaged header
    std::int64_t height = 0;  // rows, whichever way they are stored
    bool topDown = false;     // a negative height in Windows' header: first row the top
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;  // BmpCompression's values
    // For bit fields: the masks of red, green, blue and alpha in a pixel (alpha 0 for none).
    std::array<std::uint32_t, 4> masks{};
    // The colour table of an indexed bitmap: where it starts, its entries (as the header counts
    // them) and the bytes of one (4, or 3 in OS/2's header).
    qsizetype paletteAt = 0;
    std::int64_t paletteEntries = 0;
    int paletteEntryBytes = 4;
    // Where the rows start as readers read them: the offset the file header gives, unless it
    // points into the headers, masks or colour table, which readers read whole first.
    std::int64_t rowsAt = 0;
};

// The codings of a bitmap's rows (biCompression).
enum BmpCompression : std::uint32_t {
    kBmpRgb = 0,
    kBmpRle8 = 1,
    kBmpRle4 = 2,
    kBmpBitFields = 3,
    kBmpAlphaBitFields = 6,
};

// The layout of a BMP file ("BM", then OS/2's 12-byte header or Windows' of 40 bytes or more:
// 52 and 56 with masks in the header, 108 and 124 with colour space fields too); nullopt when
// the bytes are no BMP or its headers are cut. Reads nothing beyond the bytes.
std::optional<BmpLayout> readBmpLayout(QByteArrayView bytes);

// A BMP field of size bytes (1 to 4), little-endian, at a place the caller has checked lies
// in bytes.
inline std::uint32_t bmpField(QByteArrayView bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

inline std::int64_t bmpSignedField(QByteArrayView bytes, qsizetype at) {
    return static_cast<std::int32_t>(bmpField(bytes, at, 4));
}

// Bytes of one stored row: whole bytes of its samples, padded to four.
inline std::int64_t bmpPaddedRowBytes(std::int64_t width, std::int64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Bytes of a row's samples without their padding.
inline std::int64_t bmpRowSampleBytes(std::int64_t width, std::int64_t bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}

}  // namespace velvik::fileio
