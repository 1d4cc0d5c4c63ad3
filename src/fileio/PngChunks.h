#pragma once

#include <QByteArrayView>

#include <optional>

#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a PNG file, from its IHDR, sRGB, iCCP, gAMA, cHRM and eXIf chunks; none
// when the bytes are not a PNG. Chunks after damage are not read.
std::optional<SourceTraits> readPngTraits(QByteArrayView bytes);

// Whether what a PNG's chunks claim can be true of its bytes: every chunk lies within the
// file, and the image data present can inflate to the image its header declares (deflate
// expands data at most 1032:1). False for a PNG that can only be damaged, so that it is refused
// before anything is allocated for what it claims; true for bytes that are no PNG, and for a
// PNG whose header the readers will refuse by themselves.
bool pngClaimsFitBytes(QByteArrayView bytes);

// Whether an sRGB chunk counts, as the general reader decides: one byte of a known rendering
// intent, an intact CRC, before any palette and image data, and the first of its kind. One
// that is misplaced, damaged or malformed is ignored.
bool srgbChunkCounts(QByteArrayView data, bool crcMatches, bool afterPaletteOrImageData,
                     bool seenBefore);

}  // namespace velvik::fileio
