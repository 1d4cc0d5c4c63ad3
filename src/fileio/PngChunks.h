#pragma once

#include <QByteArrayView>

#include <optional>

#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a PNG file, from its IHDR, sRGB, iCCP, gAMA, cHRM and eXIf chunks; none
// when the bytes are not a PNG. Chunks after damage are not read.
std::optional<SourceTraits> readPngTraits(QByteArrayView bytes);

}  // namespace velvik::fileio
