#pragma once

// Tiny image files that declare far more than their bytes hold: an image of side x side
// pixels with almost no data, or a chunk of gigabytes in a file of a few dozen bytes. Each is
// built here rather than stored, and is damage that a reader believing its header would
// allocate for before finding out. Shared by the import tests and the fuzz seeds.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

#include "FormatFiles.h"
#include "fileio/DocumentIOError.h"

namespace velvik::fileio::testing {

struct HostileImage {
    const char* name;  // also the seed's file name
    QByteArray bytes;
    // What the import says of it; none for a whole image that opens (its damage lies past its
    // image data).
    std::optional<LoadFailureReason> refusal;
};

// Files of every format the import reads through its own decoders or others' (PNG on both
// paths, JPEG, TIFF, GIF, BMP, WebP, XBM) and of formats it does not read (MNG, ICNS), most
// claiming side x side pixels (side at most 16384).
std::vector<HostileImage> hostileImages(std::uint32_t side);

}  // namespace velvik::fileio::testing
