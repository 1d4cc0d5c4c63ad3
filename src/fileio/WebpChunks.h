#pragma once

#include <QByteArrayView>

#include <optional>

#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a WebP file, from its ICCP and EXIF chunks; none when the bytes are not a
// WebP file.
std::optional<SourceTraits> readWebpTraits(QByteArrayView bytes);

}  // namespace velvik::fileio
