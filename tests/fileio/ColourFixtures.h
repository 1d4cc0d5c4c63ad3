#pragma once

// Colour-managed fixtures made by the tests: ICC profiles built with Little CMS whose effect
// is known exactly, CMYK JPEGs written with libjpeg, and metadata (EXIF orientation, ICC
// profiles) put into PNG, JPEG and WebP files.

#include <QByteArray>
#include <QColor>

#include <array>
#include <cstdint>
#include <vector>

namespace velvik::fileio::testing {

// A lookup-table RGB profile (version 2, no matrix or curve tags, so Qt's parser rejects
// it) whose colours are sRGB's with red and blue swapped: (r, g, b) shows as (b, g, r).
QByteArray swappedRgbProfile();

// One ink mix, 0...255 per ink (255 full ink).
using Inks = std::array<int, 4>;

// The sRGB colour the CMYK profile below gives an ink mix: inks that absorb a little of
// their neighbours' light, unlike the plain (255 - c)(255 - k) / 255 conversion.
QColor inkColour(const Inks& inks);

// A CMYK output profile (lookup table, XYZ connection space) with inkColour as its colours;
// ink levels that are multiples of 51 fall on the table's grid points exactly.
QByteArray cmykProfile();

// A JPEG of 16 x 16 blocks of CMYK, one per mix, left to right, stored inverted with
// Adobe's marker as print workflows write it, with profile embedded (when not empty).
QByteArray cmykJpeg(const std::vector<Inks>& blocks, const QByteArray& profile);

// An EXIF block (TIFF structure, big-endian) holding only an orientation.
QByteArray exifOrientationBlock(int orientation);

// The JPEG with one more marker segment (marker, data) right after its start marker.
QByteArray withJpegSegment(const QByteArray& jpeg, std::uint8_t marker, const QByteArray& data);

// The JPEG with an ICC profile in one APP2 segment.
QByteArray withJpegProfile(const QByteArray& jpeg, const QByteArray& profile);

// A simple WebP file of width x height rewritten in the extended layout, with an ICCP
// and/or EXIF chunk (each left out when empty).
QByteArray withWebpChunks(const QByteArray& webp, int width, int height, const QByteArray& icc,
                          const QByteArray& exif);

// The iCCP chunk data for a profile: a name, compression method 0, the zlib stream.
QByteArray iccpChunkData(const QByteArray& profile);

}  // namespace velvik::fileio::testing
