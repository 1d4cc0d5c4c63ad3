#pragma once

#include <QByteArrayView>
#include <QImage>

#include <optional>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

struct TiffImage {
    // Upright (the file's Orientation applied), 8-bit RGBA premultiplied
    // (Format_RGBA8888_Premultiplied, rows tightly packed), with the colour space of the file's
    // ICC profile where QColorSpace parses it (none otherwise). 16-bit samples keep 8 bits,
    // rounded to the nearest level (floating-point ones through their nearest 16-bit level).
    QImage image;
    // For a palette image: whether every entry of its palette is grey; none otherwise.
    std::optional<bool> paletteIsGrey;
};

// Decodes the first image of a TIFF file (classic or BigTIFF) held in memory. The samples
// come from libtiff's strip and tile reading (every compression libtiff has) and are turned
// into the drawing by a conversion of our own (TiffRowConverter: grey and palette of 1...16
// bits, RGB and CMYK of 8 and 16 bits, grey and RGB of 16-, 24- and 32-bit floating point,
// with or without alpha, interleaved or in planes apart); JPEG-coded YCbCr is read as the RGB
// libjpeg makes of it. Samples the conversion does not take (YCbCr stored as it is, Lab,
// LogLuv, old-style JPEG, signed ones) are read by libtiff's RGBA interface. Alpha is the
// first extra sample: associated alpha's colour is held to it, and one of unspecified meaning
// after grey or RGB is unassociated alpha (as ImageMagick writes and reads it). What a file
// costs is bounded before and while decoding:
// - the image's claims are checked against the bytes (tiffClaim, as the import's gate checks
//   them) before anything is allocated for them, and an image whose size, bits or samples a
//   pixel differ from the claim's is refused;
// - the one raster it allocates is width x height x 4 bytes, after the sides are within
//   1...limits.maxSide and that within limits.maxDecodedBytes;
// - no single allocation of libtiff's, nor a strip or tile decoded into memory of ours, may
//   exceed min(max(limits.maxDecodedBytes, 1 MiB), 65536 x the file's size), so a strip or tile
//   larger than any the file can code is refused, not allocated.
// Failures: tooLarge (a side or the raster beyond the limits); truncatedImage (a strip or tile
// whose bytes run past the end of the file, or whose coded data stops before its samples do);
// notAnImage (everything else: no TIFF, a malformed directory, claims beyond the bytes, a
// strip or tile beyond the allocation cap, samples neither reading takes such as 32-bit
// integers, 64-bit floats or floating-point CMYK). libtiff's messages are recorded, not
// printed. Reentrant: strips and tiles are decoded in bands on every core, each band through
// its own libtiff handle.
IOResult<TiffImage> decodeTiff(QByteArrayView bytes, const DecodeLimits& limits);

}  // namespace velvik::fileio
