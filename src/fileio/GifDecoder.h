#pragma once

#include <QByteArrayView>
#include <QImage>

#include <optional>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// Decodes a GIF file's first frame with giflib, drawn on its logical screen (grown to hold the
// frame where it reaches past it, see gifImageSide): Format_RGBA8888_Premultiplied, opaque
// where the frame's pixels are, transparent (all zero) where the frame's transparent index is
// and everywhere outside the frame. The frame's own colour table is used, else the screen's;
// an index past the table is opaque black. An interlaced frame's rows are put where its four
// passes (rows 0, 8, 16...; 4, 12...; 2, 6...; 1, 3...) say, whatever its height.
//
// Every row of the frame is decoded from the file or the file is refused: notAnImage (no GIF,
// no frame, no colour table, codes a decoder cannot follow), truncatedImage (the codes end
// with the file before the frame's last pixel), tooLarge (a side outside 1...limits.maxSide or
// more than limits.maxDecodedBytes). The file may end anywhere after the frame's codes.
// nullopt for a frame whose codes have a minimum size of 1, which giflib widens one code
// earlier than the claims rule does (see gifClaim): it is left to Qt's reader, which widens
// them as the rule does.
std::optional<IOResult<QImage>> decodeGif(QByteArrayView bytes, const DecodeLimits& limits);

}  // namespace velvik::fileio
