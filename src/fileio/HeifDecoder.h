#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

#include "fileio/ImageDecoder.h"
#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// A primary image decoded by libheif with what its header told.
struct HeifImage {
    QImage image;         // 8-bit RGBA, premultiplied or not as stored; colour space set from
                          // an ICC profile when the file has one that Qt reads
    SourceTraits traits;  // with the raw ICC profile, if any
};

// True when the bytes start like a HEIF family file (HEIC, HEIF, AVIF).
bool looksLikeHeif(QByteArrayView bytes);

// Decodes the primary image through libheif, checking its size from the image handle
// against limits before decoding (libheif itself refuses a side beyond limits.maxSide). None on
// any failure. The claims check (heifClaim) is the caller's.
std::optional<HeifImage> decodeHeif(QByteArrayView bytes, const DecodeLimits& limits);

}  // namespace velvik::fileio
