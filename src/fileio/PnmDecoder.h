#pragma once

#include <QByteArrayView>
#include <QImage>

#include <cstdint>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// PBM, PGM and PPM files (netpbm's bitmaps, grey maps and pixel maps), plain ("P1" to "P3":
// samples as text) and binary ("P4" to "P6"). The header's numbers (width, height and, but for
// bitmaps, the largest sample value, 1...65535) stand between white space and comments ('#' to
// the end of the line); a binary raster follows one white space character. In a plain raster,
// white space and comments may stand anywhere: a bitmap's samples are single characters, '0'
// or '1', with or without white space between them (netpbm's own converters write them
// without); grey and colour samples are decimal numbers.
struct PnmHeader {
    int kind = 0;  // 1...6, from "P1" to "P6"
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t maxValue = 1;  // 1 for bitmaps
    qsizetype rasterAt = 0;     // where the samples begin
    bool plain() const { return kind <= 3; }
    bool bitmap() const { return kind == 1 || kind == 4; }
    int channels() const { return kind == 3 || kind == 6 ? 3 : 1; }
};

// The header of a PNM file: notAnImage when it is malformed, truncatedImage when the file ends
// inside it. Sizes beyond 2^31 stay there (above every size limit).
IOResult<PnmHeader> readPnmHeader(QByteArrayView bytes);

// How many samples a plain raster holds, counting up to most: white space and comments buy
// nothing. notAnImage for a character that can be no part of a sample.
IOResult<std::int64_t> countPlainPnmSamples(QByteArrayView bytes, const PnmHeader& header,
                                            std::int64_t most);

// A decoded PNM file: its pixels as the drawing holds them (Format_RGBA8888_Premultiplied,
// opaque, rows tightly packed), each sample scaled to 8 bits as netpbm scales it (to the
// nearest level, halves up; a sample above the largest value counts as the largest), a
// bitmap's 1 black and 0 white; and what the samples were.
struct PnmImage {
    QImage image;
    bool grey = false;         // a bitmap or a grey map
    int bitsPerComponent = 8;  // 16 for a largest value above 255
};

// Decodes a PNM file. truncatedImage when the file ends before its last sample, notAnImage for
// a malformed file, tooLarge for a size outside the limits or no memory. Every pixel of the
// result is written.
IOResult<PnmImage> decodePnm(QByteArrayView bytes, const DecodeLimits& limits);

}  // namespace velvik::fileio
