#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <optional>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageClaims.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// The image formats the import reads: each is told from its content alone, has a claims rule
// for its own coding (see ImageClaims.h), and is decoded by one reader. Any other content,
// whatever its name, is no image Velvik opens: a format without a rule that bounds what its
// bytes can claim (MNG and JNG, ICNS, TGA, SVG, ...) is not read.
enum class ImportFormat : std::uint8_t {
    png,
    jpeg,
    gif,
    bmp,
    tiff,
    webp,
    heif,  // HEIC, HEIF and AVIF, through libheif
    ico,   // ICO and CUR
    pnm,   // PBM, PGM and PPM, plain and binary
    xbm,
    xpm,
    wbmp,
};

// The format of a file's bytes; nullopt for any the import does not read.
std::optional<ImportFormat> importFormatOf(QByteArrayView bytes);

// The name Qt's image reader knows the format by, for the formats it decodes.
QByteArrayView qtFormatName(ImportFormat format);

// What passed the gate: the format and the image its header declares.
struct GatePass {
    ImportFormat format = ImportFormat::png;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // See ImageClaim::tailDroppedAt.
    std::optional<qsizetype> tailDroppedAt;
};

// The one gate every image read passes before a decoder allocates anything for it: the format
// from the content, its claims rule, and the size limits. Fails with notAnImage for content
// the import does not read or whose bytes cannot be the image they declare, truncatedImage for
// a file that ends before its image data does, and tooLarge for a side outside
// 1...limits.maxSide or more pixels than limits.maxDecodedBytes holds at four bytes each (told
// first, where the header gives the size).
IOResult<GatePass> passImageGate(QByteArrayView bytes, const DecodeLimits& limits);

}  // namespace velvik::fileio
