#pragma once

#include <QByteArrayView>

#include <optional>

#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a JPEG file, from the marker segments before its first scan: the frame
// header's component count, the ICC profile of the APP2 segments and the EXIF orientation
// of APP1; none when the bytes are not a JPEG.
std::optional<SourceTraits> readJpegTraits(QByteArrayView bytes);

}  // namespace velvik::fileio
