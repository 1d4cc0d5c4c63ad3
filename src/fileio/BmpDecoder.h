#pragma once

#include <QByteArrayView>
#include <QImage>

#include <optional>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// Decodes a BMP file whose rows are stored without compression: indexed (1, 2, 4 and 8 bits a
// pixel, Format_Indexed8 with the file's colours, opaque; indices past the table are black),
// 24-bit, and 16- and 32-bit with the default layout (5-5-5 and 8-8-8 with the fourth byte
// unused) or with bit fields of any widths (after the 40-byte header, or in the V2...V5
// headers; alpha too with BI_ALPHABITFIELDS or a header that holds its mask). Channels narrower
// than 8 bits are widened by repeating their bits (5-bit 31 and 6-bit 63 are 255), wider ones
// narrowed with rounding. The result is Format_RGBA8888_Premultiplied, first row the top,
// whichever way the file stores them.
//
// The rows are read from where readBmpLayout says they start, the place the claims rule counts
// them from; every row is written from the file or the file is refused.
// nullopt: a coding left to another reader (run lengths, JPEG or PNG inside). Failures:
// notAnImage (no BMP, a damaged header, a depth the coding does not have), tooLarge (a side
// outside 1...limits.maxSide, or more than limits.maxDecodedBytes), truncatedImage (rows
// missing at the end of the file).
std::optional<IOResult<QImage>> decodeUncompressedBmp(QByteArrayView bytes,
                                                      const DecodeLimits& limits);

}  // namespace velvik::fileio
