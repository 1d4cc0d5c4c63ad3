#pragma once

// Tiny image files that declare far more than their bytes hold: an image of side x side
// pixels with almost no data, or a chunk of gigabytes in a file of a few dozen bytes. Each is
// built here rather than stored, and is damage that a reader believing its header would
// allocate for before finding out. Shared by the import tests and the fuzz seeds.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace velvik::fileio::testing {

struct HostileImage {
    const char* name;  // also the seed's file name
    QByteArray bytes;
};

// One or more of each format the import reads through its own decoders or Qt's (PNG on both
// paths, JPEG, TIFF, GIF, BMP, WebP), claiming side x side pixels (side at most 16384).
std::vector<HostileImage> hostileImages(std::uint32_t side);

// A JPEG with its frame header's size replaced.
QByteArray withJpegSize(QByteArray jpeg, std::uint32_t width, std::uint32_t height);

// A HEIF file with the size in each of its image spatial extents ("ispe") replaced.
QByteArray withHeifSize(QByteArray heif, std::uint32_t width, std::uint32_t height);

// A PNG chunk: length, type, data, CRC.
QByteArray pngChunk(const char* type, const QByteArray& data, std::uint32_t declaredLength);
QByteArray pngChunk(const char* type, const QByteArray& data);

}  // namespace velvik::fileio::testing
