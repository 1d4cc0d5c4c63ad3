#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <optional>

#include "fileio/DocumentIOError.h"

namespace velvik::fileio {

// The image a file's header declares, held against the bytes that code its pixels. A reader
// allocates for the declared image before it finds the data missing, so a file whose bytes
// cannot be the image it declares is refused first: a tiny file costs little whatever it claims,
// and image data that stops early is never shown as if it were whole.
//
// Each format's rule counts only the bytes that code pixels (a JPEG's entropy-coded segments,
// a TIFF's strips or tiles, a BMP's rows from where they are read, a GIF frame's LZW data, a
// PNG's image data chunks, a WebP's image chunks, a HEIF file's media data), so comments,
// metadata and padding buy nothing, and holds them to what the format's coding can do:
// - stored samples (BMP and TIFF without compression, binary PNM, WBMP): every row is there;
// - text (plain PNM, XBM, XPM): every pixel's characters are there;
// - run lengths (BMP RLE): the runs reach the end of the image or its end code;
// - LZW (GIF): a byte stands for at most 2731 pixels, and the frame's codes cover it;
// - deflate (PNG): the data can inflate to the image's samples (about 1032:1);
// - Huffman-coded JPEG: every 8 x 8 block costs at least a bit;
// - a TIFF's codings by what their codes can stand for, in the bytes of samples a decoder makes
//   (a directory may declare hundreds of samples a pixel): fax codes a bit a row at least,
//   PackBits 64 bytes a byte, LZW as GIF's, deflate as PNG's, Huffman-coded JPEG a bit a block;
// - other compression (arithmetic JPEG, TIFF's other codings, WebP, HEIF): at most 65536 pixels
//   a byte, far beyond what their encoders reach on real images (a flat 16384-pixel square
//   still needs 4 KiB).
struct ImageClaim {
    // The image the reader allocates for; 0 x 0 where the header could not be read.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Why the bytes cannot be the image they declare (notAnImage: the header is unreadable, or
    // the bytes could never hold the image; truncatedImage: the file ends before its image
    // data does); none when they can.
    std::optional<LoadFailureReason> refusal;
    // For a PNG whose chunks after its image data are cut or damaged, or that stops without
    // its end chunk: where what can be read ends. The readers get the file up to there, with
    // an end chunk, as a reader that skips such a tail shows the image.
    std::optional<qsizetype> tailDroppedAt;
};

// The most pixels (or bytes of samples) a byte of data compressed in the general way may
// stand for.
inline constexpr std::int64_t kCompressedPixelsPerByte = 65536;

// The most bytes (or pixels of a byte each) a byte of LZW codes may stand for: a code of 12
// bits stands for at most 4096, narrower codes for fewer.
inline constexpr std::int64_t kLzwBytesPerByte = 4096 * 8 / 12 + 1;

// Whether units (pixels, samples' bytes) fit in codingBytes at perByte units a byte, without
// overflow whatever the file says.
inline bool fitsRatio(double units, std::int64_t codingBytes, std::int64_t perByte) {
    return units <= static_cast<double>(codingBytes) * static_cast<double>(perByte);
}

// One rule per format the import reads; each parses the header itself from the bytes alone.
ImageClaim pngClaim(QByteArrayView bytes);   // PngChunks.cpp
ImageClaim jpegClaim(QByteArrayView bytes);  // JpegMarkers.cpp
ImageClaim gifClaim(QByteArrayView bytes);   // GifBlocks.cpp
ImageClaim bmpClaim(QByteArrayView bytes);   // BmpClaims.cpp
ImageClaim icoClaim(QByteArrayView bytes);   // BmpClaims.cpp
ImageClaim wbmpClaim(QByteArrayView bytes);  // BmpClaims.cpp
bool isWbmp(QByteArrayView bytes);           // no signature: a header and rows to the end
ImageClaim tiffClaim(QByteArrayView bytes);  // TiffClaims.cpp
ImageClaim webpClaim(QByteArrayView bytes);  // WebpChunks.cpp
ImageClaim heifClaim(QByteArrayView bytes);  // HeifDecoder.cpp
ImageClaim pnmClaim(QByteArrayView bytes);   // TextImageClaims.cpp
ImageClaim xbmClaim(QByteArrayView bytes);   // TextImageClaims.cpp
ImageClaim xpmClaim(QByteArrayView bytes);   // TextImageClaims.cpp

}  // namespace velvik::fileio
