#pragma once

#include <QByteArrayView>
#include <QImage>

#include <cstdint>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// XBM files: X's bitmaps, written as C. "#define <name>_width W" and "#define <name>_height H"
// (other defines, the hot spot's among them, are passed over), then the declaration of the
// array of bits and its values, in hexadecimal ("0x" or "0X", digits in either case). X11's
// form declares (unsigned) char: a value is 8 pixels, rows padded to 8. X10's declares
// (unsigned) short: a value is 16 pixels, rows padded to 16. The least significant bit is the
// leftmost pixel; a set bit is foreground.
//
// As X's own reader does, the header is read a line at a time: a line may start with white
// space and comments, "#define" lines give the size (the last one of each before the array),
// the first line that starts with "static" is the array's declaration, and other lines are
// passed over. The values may begin on the declaration's line (X's reader starts on the next
// one, which would lose them); between them stand white space, commas and comments ("/* */"),
// which count for nothing. X's reader would take the hexadecimal letters of a comment for
// digits; a comment here holds no values, for the gate as for the decoder. A value of more
// digits than it holds keeps its low 8 or 16 bits, as X's reader keeps them.
struct XbmHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool x10 = false;        // 16-bit values
    qsizetype valuesAt = 0;  // just past the array's '{'
    int valueBits() const { return x10 ? 16 : 8; }
    std::int64_t valuesPerRow() const { return (width + valueBits() - 1) / valueBits(); }
    std::int64_t values() const { return valuesPerRow() * height; }
};

// The header of an XBM file: notAnImage without a readable size before the declaration, or
// with a declaration in no form above. A file that ends after its size, before any declaration,
// has a header whose values (none) start at its end. Sizes beyond 2^31 stay there (above every
// size limit).
IOResult<XbmHeader> readXbmHeader(QByteArrayView bytes);

// How many values the array holds, counting up to most: the values the decoder reads. A value
// the file's end cuts short of its digits (two for X11, four for X10) does not count; notAnImage
// for a character that can be no part of a value, or a value without digits.
IOResult<std::int64_t> countXbmValues(QByteArrayView bytes, const XbmHeader& header,
                                      std::int64_t most);

// Decodes an XBM file into the drawing (Format_RGBA8888_Premultiplied, opaque, rows tightly
// packed) with the pixels Qt's reader gave it: a clear bit white, a set bit black; its samples
// are grey. truncatedImage when the values end before the image does, notAnImage for a
// malformed file, tooLarge for a size outside the limits or no memory. Every pixel of the
// result is written.
IOResult<QImage> decodeXbm(QByteArrayView bytes, const DecodeLimits& limits);

}  // namespace velvik::fileio
