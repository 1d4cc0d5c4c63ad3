#pragma once

// Small image files written byte by byte from their formats' definitions, for what the codecs'
// own writers never produce: headers that claim more than the file holds, data cut short,
// formats the import does not read. Shared by the import tests and the fuzz seeds.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velvik::fileio::testing {

void putLittle(QByteArray& out, std::uint64_t value, int bytes);
void putBig(QByteArray& out, std::uint32_t value, int bytes);

// A PNG chunk: length, type, data, CRC.
QByteArray pngChunk(const char* type, const QByteArray& data, std::uint32_t declaredLength);
QByteArray pngChunk(const char* type, const QByteArray& data);
// The signature and an IHDR chunk.
QByteArray pngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType,
                     bool interlaced = false);
// Adam7's seven passes: the pixels from (x, y) at steps of (dx, dy).
inline constexpr std::array<std::array<int, 4>, 7> kAdam7Passes = {{{0, 0, 8, 8},
                                                                    {4, 0, 8, 8},
                                                                    {0, 4, 4, 8},
                                                                    {2, 0, 4, 4},
                                                                    {0, 2, 2, 4},
                                                                    {1, 0, 2, 2},
                                                                    {0, 1, 1, 2}}};
// zlib's compression of raw, at its best.
QByteArray zlibCompressed(const QByteArray& raw);
// A whole PNG of width x height pixels of 8-bit grey, all of value grey.
QByteArray flatGreyPng(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 0x80);

// A BMP with a Windows info header of 40 bytes: height negative for rows stored top down, a
// palette of two entries for up to 8 bits a pixel, then the pixel bytes given (as many or as few
// as the test wants). pixelsAt, where given, replaces the offset of the pixel array.
QByteArray bmpFile(std::int32_t width, std::int32_t height, int bitsPerPixel,
                   std::uint32_t compression, const QByteArray& pixels,
                   std::optional<std::uint32_t> pixelsAt = std::nullopt);
// Run-length codes (RLE8) of rows of width pixels of index 1, rows in all, each row in runs of
// up to 255 and an end of row; the end of bitmap after them where asked.
QByteArray rle8Rows(std::uint32_t width, std::uint32_t rows, bool endOfBitmap);

// One entry of a TIFF directory, its value held in the entry itself (a SHORT unless another
// type is given; STRIP names the offset of the data that follows the directory).
struct TiffEntry {
    std::uint32_t tag;
    std::uint64_t value;
    std::uint32_t type = 3;
    std::uint32_t count = 1;
};
inline constexpr std::uint32_t kTiffDataOffset = 0xFFFFFFFF;
// A little-endian TIFF (a BigTIFF where asked) whose first directory holds entries, followed
// by data; an entry whose value is kTiffDataOffset points at the data.
QByteArray tiffFile(const std::vector<TiffEntry>& entries, const QByteArray& data,
                    bool big = false);

// A GIF89a of a screen with a two-colour palette and one image: its place, size, and the LZW
// data given (minimum code size 2), cut into blocks, with the blocks' end and the trailer
// where whole.
QByteArray gifFile(std::uint32_t screenWidth, std::uint32_t screenHeight, std::uint32_t width,
                   std::uint32_t height, const QByteArray& codes, bool whole = true);

// A WebP file: "RIFF", its size, "WEBP", then one chunk.
QByteArray webpFile(const char* type, QByteArray data);
// A lossless (VP8L) WebP header of width x height with filler bytes after it.
QByteArray webpLosslessFile(std::uint32_t width, std::uint32_t height, int fillerBytes);

// The JPEG with its frame header's size replaced.
QByteArray withJpegSize(QByteArray jpeg, std::uint32_t width, std::uint32_t height);
// The JPEG with a comment segment of bytes right after its start.
QByteArray withJpegComment(const QByteArray& jpeg, int bytes);
// The JPEG up to fraction of its first scan's entropy-coded data, nothing after it.
QByteArray jpegCutInScan(const QByteArray& jpeg, double fraction);

// A HEIF file with the size in each of its image spatial extents ("ispe") replaced.
QByteArray withHeifSize(QByteArray heif, std::uint32_t width, std::uint32_t height);

// An ICO whose one icon is the bitmap of width x height (as listed, 0 for 256) at bitsPerPixel
// (with a full colour table up to 8), with rowBytesGiven bytes of pixel data and mask; or the
// PNG given.
QByteArray icoWithBitmap(std::uint32_t width, std::uint32_t height, int rowBytesGiven,
                         int bitsPerPixel = 32);
QByteArray icoWithPng(const QByteArray& png);

// An MNG whose header declares a frame of width x height, with one PNG image inside.
QByteArray mngFile(std::uint32_t width, std::uint32_t height, const QByteArray& png);

}  // namespace velvik::fileio::testing
