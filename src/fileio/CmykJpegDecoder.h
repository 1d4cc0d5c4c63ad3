#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// Decodes a CMYK (or YCCK) JPEG through libjpeg and converts its samples to sRGB through the
// embedded CMYK profile with Little CMS. The size is checked against limits from the frame
// header before any pixel is decoded. The result is opaque straight sRGB RGBA8888, not yet
// turned by an EXIF orientation. None on any failure, or when the profile is not a CMYK
// profile Little CMS reads: the caller then decodes the file without its profile.
std::optional<QImage> decodeCmykJpeg(const QByteArray& bytes, QByteArrayView profile,
                                     const DecodeLimits& limits);

}  // namespace velvik::fileio
