#pragma once

#include <QByteArrayView>

#include <optional>

#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a GIF file: 8 bits a component, and whether the palette its first image is
// drawn with is all grey; none when the bytes are not a GIF.
std::optional<SourceTraits> readGifTraits(QByteArrayView bytes);

}  // namespace velvik::fileio
