/*
 * Builds image files as byte arrays in memory, and alters existing ones, so that a header can
 * disagree with the bytes behind it. The builders append fields in file order through putLittle or
 * putBig, by the byte order of the format, while the with... functions take finished bytes and
 * patch or splice them. Sizes and offsets are worked out from the parts already assembled, except
 * where a caller passes its own claim. Nothing here reports an error: a pattern that isn't found
 * leaves the input as it was.
 */
#include "FormatFiles.h"

#include <zlib.h>

#include <algorithm>

namespace velvik::fileio::testing {
namespace {

// Overwrites size bytes in place, most significant first, where putBig appends. The range from at
// to at + size must already lie inside the array; callers check that in their loop conditions.
void setBig(QByteArray& bytes, qsizetype at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (size - 1 - i))) & 0xFF);
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

void putLittle(QByteArray& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putBig(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The CRC covers the type and the data but not the length, so a chunk with a false declaredLength
// still carries a CRC that matches the bytes really present.
QByteArray pngChunk(const char* type, const QByteArray& data, std::uint32_t declaredLength) {
    QByteArray chunk;
    putBig(chunk, declaredLength, 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    putBig(chunk,
           static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                            static_cast<uInt>(typed.size()))),
           4);
    return chunk;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    return pngChunk(type, data, static_cast<std::uint32_t>(data.size()));
}

QByteArray pngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType,
                     bool interlaced) {
    QByteArray header;
    putBig(header, width, 4);
    putBig(header, height, 4);
    header.append(static_cast<char>(depth));
    header.append(static_cast<char>(colourType));
    // Compression and filter method, both 0, the one value PNG defines for each. With the
    // interlace byte they complete the 13 bytes of IHDR.
    header.append('\0');
    header.append('\0');
    header.append(interlaced ? '\1' : '\0');
    return kPngSignature + pngChunk("IHDR", header);
}

QByteArray zlibCompressed(const QByteArray& raw) {
    // size goes in as the buffer's capacity and comes out as the compressed length. compressBound
    // gives room for the worst case, and the resize below drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray packed(static_cast<qsizetype>(size), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()), 9);
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

QByteArray flatGreyPng(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    QByteArray rows;
    rows.reserve(static_cast<qsizetype>(width + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.append('\0');  // no filter
        rows.append(static_cast<qsizetype>(width), static_cast<char>(grey));
    }
    return pngHeader(width, height, 8, 0) + pngChunk("IDAT", zlibCompressed(rows)) +
           pngChunk("IEND", {});
}

QByteArray bmpFile(std::int32_t width, std::int32_t height, int bitsPerPixel,
                   std::uint32_t compression, const QByteArray& pixels,
                   std::optional<std::uint32_t> pixelsAt) {
    QByteArray palette;
    if (bitsPerPixel <= 8) {
        putLittle(palette, 0, 4);
        putLittle(palette, 0xFFFFFF, 4);
    }
    // 14 bytes of file header and 40 of info header, so pixels start at 54, or at 62 with the two
    // palette entries of 4 bytes.
    const auto dataAt = static_cast<std::uint32_t>(54 + palette.size());
    QByteArray bmp("BM");
    putLittle(bmp, dataAt + static_cast<std::uint32_t>(pixels.size()), 4);
    putLittle(bmp, 0, 4);
    putLittle(bmp, pixelsAt.value_or(dataAt), 4);
    putLittle(bmp, 40, 4);
    putLittle(bmp, static_cast<std::uint32_t>(width), 4);
    // The cast keeps the two's complement bits, so a height of -2 is stored as FE FF FF FF and
    // reads back as negative.
    putLittle(bmp, static_cast<std::uint32_t>(height), 4);
    putLittle(bmp, 1, 2);
    putLittle(bmp, static_cast<std::uint32_t>(bitsPerPixel), 2);
    putLittle(bmp, compression, 4);
    putLittle(bmp, static_cast<std::uint32_t>(pixels.size()), 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, 2835, 4);
    putLittle(bmp, static_cast<std::uint32_t>(palette.size() / 4), 4);
    putLittle(bmp, 0, 4);
    return bmp + palette + pixels;
}

QByteArray rle8Rows(std::uint32_t width, std::uint32_t rows, bool endOfBitmap) {
    QByteArray codes;
    for (std::uint32_t y = 0; y < rows; ++y) {
        // Each pair is a run length and an index. A width of 600 gives runs of 255, 255 and 90,
        // since a length must fit in one byte.
        for (std::uint32_t x = 0; x < width; x += 255) {
            codes.append(static_cast<char>(std::min<std::uint32_t>(255, width - x)));
            codes.append('\1');
        }
        codes.append(QByteArray("\0\0", 2));
    }
    if (endOfBitmap)
        codes.append(QByteArray("\0\1", 2));
    return codes;
}

QByteArray tiffFile(const std::vector<TiffEntry>& entries, const QByteArray& data, bool big) {
    // BigTIFF's offsets and counts take 8 bytes, its entries 20, its header 16.
    const int wide = big ? 8 : 4;
    // The explicit length keeps the zero, the high byte of the 16-bit version number, which would
    // otherwise end the string.
    QByteArray tiff(big ? "II+\0" : "II*\0", 4);
    if (big)
        putLittle(tiff, 8, 4);  // the size of an offset, and a zero
    const int headerBytes = big ? 16 : 8;
    putLittle(tiff, static_cast<std::uint64_t>(headerBytes), wide);
    const auto count = static_cast<std::uint32_t>(entries.size());
    // The data follows the header, the entry count, the entries and the next-directory offset.
    // With nine entries that is 8 + 2 + 4 + 108 = 122, or 16 + 8 + 8 + 180 = 212 for BigTIFF. A
    // caller that computes its own offsets into data relies on this layout.
    const std::uint64_t dataAt = static_cast<std::uint64_t>(headerBytes + (big ? 8 : 2) + wide) +
                                 std::uint64_t{count} * (big ? 20 : 12);
    putLittle(tiff, count, big ? 8 : 2);
    for (const TiffEntry& entry : entries) {
        putLittle(tiff, entry.tag, 2);
        putLittle(tiff, entry.type, 2);
        putLittle(tiff, entry.count, wide);
        // Little-endian order puts a SHORT's two bytes first in the wider field, where readers
        // expect them, so one write serves each integer type. Entries are written in the order
        // given, and TIFF wants them ascending by tag.
        putLittle(tiff, entry.value == kTiffDataOffset ? dataAt : entry.value, wide);
    }
    // A next-directory offset of zero ends the chain.
    putLittle(tiff, 0, wide);
    return tiff + data;
}

QByteArray gifFile(std::uint32_t screenWidth, std::uint32_t screenHeight, std::uint32_t width,
                   std::uint32_t height, const QByteArray& codes, bool whole) {
    QByteArray gif("GIF89a");
    putLittle(gif, screenWidth, 2);
    putLittle(gif, screenHeight, 2);
    gif.append('\x80');  // a global palette of two colours
    gif.append('\0');
    gif.append('\0');
    gif.append(QByteArray("\0\0\0\xff\xff\xff", 6));
    gif.append(',');
    putLittle(gif, 0, 4);  // at the screen's origin
    putLittle(gif, width, 2);
    putLittle(gif, height, 2);
    gif.append('\0');
    gif.append('\2');  // the LZW minimum code size
    // A sub-block's length is one byte, so 600 bytes of codes become blocks of 255, 255 and 90.
    // Empty codes give no block at all.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(static_cast<char>(block.size()));
        gif.append(block);
    }
    if (whole)
        gif.append(QByteArray("\0;", 2));
    return gif;
}

QByteArray webpFile(const char* type, QByteArray data) {
    QByteArray chunk(type, 4);
    // The chunk's size is written before the padding because RIFF leaves the pad byte out of it,
    // while the outer size counts it. Five bytes of data give a chunk size of 5 and a RIFF size of
    // 4 + 8 + 6 = 18.
    putLittle(chunk, static_cast<std::uint32_t>(data.size()), 4);
    if (data.size() % 2 != 0)
        data.append('\0');
    chunk += data;
    QByteArray file("RIFF");
    putLittle(file, static_cast<std::uint32_t>(4 + chunk.size()), 4);
    return file + "WEBP" + chunk;
}

QByteArray webpLosslessFile(std::uint32_t width, std::uint32_t height, int fillerBytes) {
    QByteArray data(1, '\x2f');
    // Each side is stored less one in 14 bits, width lowest, so both must be 1 to 16384; a larger
    // width would spill into the height. 2 x 3 packs to 1 | 2 << 14 = 0x8001.
    putLittle(data, (width - 1) | (height - 1) << 14, 4);
    return webpFile("VP8L", data + QByteArray(fillerBytes, '\x33'));
}

QByteArray withJpegSize(QByteArray jpeg, std::uint32_t width, std::uint32_t height) {
    // Walks the segments from just past the two-byte start marker. The 9 bytes needed are marker,
    // length, precision, height and width, in that order, which is why height is patched at 5 and
    // width at 7.
    for (qsizetype at = 2; at + 9 <= jpeg.size();) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            setBig(jpeg, at + 5, height, 2);
            setBig(jpeg, at + 7, width, 2);
            break;
        }
        // The length counts its own two bytes but not the marker: a segment of length 16 at 2
        // leads to the next at 20.
        at += 2 + (static_cast<std::uint8_t>(jpeg[at + 2]) << 8 |
                   static_cast<std::uint8_t>(jpeg[at + 3]));
    }
    return jpeg;
}

QByteArray withJpegComment(const QByteArray& jpeg, int bytes) {
    QByteArray comment("\xff\xfe", 2);
    // The length includes itself, so bytes can be at most 65533 to fit the field.
    putBig(comment, static_cast<std::uint32_t>(bytes + 2), 2);
    comment.append(QByteArray(bytes, 'c'));
    return jpeg.left(2) + comment + jpeg.mid(2);
}

QByteArray jpegCutInScan(const QByteArray& jpeg, double fraction) {
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    if (scan < 0)
        return jpeg;
    // Steps over the scan header by its own length, so the cut falls in coded data and even a
    // fraction of 0 keeps the header whole.
    const qsizetype codedAt = scan + 2 +
                              (static_cast<std::uint8_t>(jpeg[scan + 2]) << 8 |
                               static_cast<std::uint8_t>(jpeg[scan + 3]));
    qsizetype end = codedAt;
    while (end + 1 < jpeg.size()) {
        const auto next = static_cast<std::uint8_t>(jpeg[end + 1]);
        // Within coded data, FF 00 is an escaped FF and FF D0 to FF D7 are restart markers, so
        // neither ends the scan; another marker does.
        if (static_cast<std::uint8_t>(jpeg[end]) == 0xFF && next != 0 &&
            (next < 0xD0 || next > 0xD7))
            break;
        ++end;
    }
    return jpeg.left(codedAt +
                     static_cast<qsizetype>(static_cast<double>(end - codedAt) * fraction));
}

QByteArray withHeifSize(QByteArray heif, std::uint32_t width, std::uint32_t height) {
    // Finds the boxes by their type bytes instead of walking the box tree. After the type come 4
    // bytes of version and flags, then width at 8 and height at 12.
    for (qsizetype at = heif.indexOf("ispe"); at >= 0 && at + 16 <= heif.size();
         at = heif.indexOf("ispe", at + 4)) {
        setBig(heif, at + 8, width, 4);
        setBig(heif, at + 12, height, 4);
    }
    return heif;
}

namespace {

QByteArray icoWith(std::uint32_t width, std::uint32_t height, const QByteArray& image) {
    QByteArray ico("\0\0\1\0\1\0", 6);
    // The low byte alone is kept, so 256 is listed as 0, which stands for 256 in an icon's
    // directory.
    ico.append(static_cast<char>(width & 0xFF));
    ico.append(static_cast<char>(height & 0xFF));
    ico.append('\0');  // colours
    ico.append('\0');
    putLittle(ico, 1, 2);   // planes
    putLittle(ico, 32, 2);  // bits a pixel
    putLittle(ico, static_cast<std::uint32_t>(image.size()), 4);
    // The image starts after the 6-byte header and the single 16-byte entry.
    putLittle(ico, 6 + 16, 4);
    return ico + image;
}

}  // namespace

QByteArray icoWithBitmap(std::uint32_t width, std::uint32_t height, int rowBytesGiven,
                         int bitsPerPixel) {
    const std::uint32_t side = width == 0 ? 256 : width, tall = height == 0 ? 256 : height;
    QByteArray bitmap;
    putLittle(bitmap, 40, 4);
    putLittle(bitmap, side, 4);
    putLittle(bitmap, tall * 2, 4);  // the colours and the mask
    putLittle(bitmap, 1, 2);
    putLittle(bitmap, static_cast<std::uint32_t>(bitsPerPixel), 2);
    // Six zero fields bring the 16 bytes so far to the 40 declared at the start.
    for (int i = 0; i < 6; ++i)
        putLittle(bitmap, 0, 4);
    if (bitsPerPixel <= 8)
        bitmap.append(QByteArray(4 << bitsPerPixel, '\x20'));  // the colour table
    bitmap.append(QByteArray(rowBytesGiven, '\x7f'));
    return icoWith(width, height, bitmap);
}

QByteArray icoWithPng(const QByteArray& png) {
    // Listed as 256 x 256, whatever size the PNG's own header gives.
    return icoWith(0, 0, png);
}

QByteArray mngFile(std::uint32_t width, std::uint32_t height, const QByteArray& png) {
    QByteArray header;
    putBig(header, width, 4);
    putBig(header, height, 4);
    for (int i = 0; i < 5; ++i)
        putBig(header, 0, 4);  // ticks, layers, frames, play time, profile
    // mid(8) drops the PNG's signature, since its chunks, IEND included, sit directly in the MNG
    // stream; png must therefore begin with one.
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", header) + png.mid(8) +
           pngChunk("MEND", {});
}

}  // namespace velvik::fileio::testing
