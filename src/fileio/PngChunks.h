#pragma once

#include <QByteArrayView>

#include <optional>

#include "fileio/ImageClaims.h"
#include "fileio/PngChunkWalk.h"
#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a PNG file, from its IHDR, PLTE, sRGB, iCCP, gAMA, cHRM and eXIf chunks; none
// when the bytes are not a PNG. Chunks after damage are not read.
std::optional<SourceTraits> readPngTraits(QByteArrayView bytes);

// The claims rule of PNG files is pngClaim (ImageClaims.h): every chunk up to the end of the
// image data lies within the file, and the image data present can inflate to the image its
// header declares (deflate expands data at most 1032:1); what is cut or damaged after the image
// data is dropped, as the general reader skips it.

// Whether an sRGB chunk counts, as the general reader decides: one byte of a known rendering
// intent, an intact CRC, before any palette and image data, and the first of its kind. One
// that is misplaced, damaged or malformed is ignored.
bool srgbChunkCounts(QByteArrayView data, bool crcMatches, bool afterPaletteOrImageData,
                     bool seenBefore);

}  // namespace velvik::fileio
