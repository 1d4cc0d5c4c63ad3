#pragma once

#include <QByteArray>
#include <QImage>

#include <string>

namespace velvik::thumbnailer {

struct DecodedPreview {
    QImage image;         // Format_ARGB32_Premultiplied; null when decoding failed
    std::string message;  // one line saying why decoding failed; empty on success
};

// Decodes a preview entry's bytes as a PNG image. Only PNG is accepted: the entry is named
// and written as one, and the other decoders of the platform are more surface than an
// untrusted file deserves. The size in the PNG header is checked against maxSide (pixels,
// each side) before any pixel memory is allocated; Qt's own allocation limit, a process-wide
// setting, is the program's to set once at start (pictlet sets kDecodeAllocationLimitMB).
// Returns a null image and a message when the bytes are not a PNG, declare a larger image,
// or do not decode. Never throws.
DecodedPreview decodePreview(const QByteArray& bytes, int maxSide);

}  // namespace velvik::thumbnailer
