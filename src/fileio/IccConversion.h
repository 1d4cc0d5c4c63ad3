#pragma once

#include <QByteArrayView>
#include <QImage>

#include <cstdint>
#include <optional>

namespace velvik::fileio {

// Colour conversion through Little CMS where Qt's colour spaces fall short: CMYK samples,
// and embedded profiles that Qt's parser rejects (lookup-table profiles, compact profiles).
// Both convert with the perceptual intent (the intent image viewers use to show a file) into
// sRGB, rows in parallel. Safe to call from any thread.

// The image, whose colours the RGB or grey profile describes, as straight (not
// premultiplied) sRGB RGBA8888 with its alpha kept and its colour space set to sRGB. None
// when Little CMS cannot read the profile or the profile is not an RGB or grey one.
std::optional<QImage> convertToSrgb(const QImage& image, QByteArrayView profile);

// Rows of 8-bit CMYK samples (height rows of width x 4 bytes, stride bytes apart; inverted,
// 255 meaning no ink, when inverted is set, as Adobe's writers store them) as opaque sRGB
// RGBA8888. None when Little CMS cannot read the profile or it is not a CMYK profile.
std::optional<QImage> convertCmykToSrgb(const std::uint8_t* cmyk, std::size_t stride, int width,
                                        int height, QByteArrayView profile, bool inverted);

}  // namespace velvik::fileio
