#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace velvik::fileio {

// Whether a file's bytes can hold the width x height image its header declares, for a
// format as Qt's image reader names it ("jpeg", "gif", "bmp", "tiff", "webp", ...) or "heif".
// A reader allocates for the declared image before it finds the data missing, so a file whose
// bytes cannot hold its image is refused first, and a tiny file costs little whatever it
// claims. What a format permits decides:
// - BMP and TIFF without compression: the bytes must hold every row of samples.
// - JPEG: every 8 x 8 block costs at least a bit of Huffman-coded data, and covers at most
//   32 x 32 pixels when subsampled; arithmetic coding can cost less, and is held to the ratio
//   of the other compressed formats.
// - GIF: an LZW code of 12 bits stands for at most 4096 pixels.
// - Every other compressed raster format (WebP, HEIF, compressed TIFF and BMP, ...): at most
//   65536 pixels a byte, far beyond what their encoders reach on real images (a flat 16384-pixel
//   square still needs 4 KiB). A compressed TIFF is also held to 65536 bytes of samples a
//   byte, since its directory may declare hundreds of samples a pixel.
// - Vector formats (SVG) declare a size that their bytes need not hold: always true.
bool imageClaimsFitBytes(QByteArrayView format, std::int64_t width, std::int64_t height,
                         QByteArrayView bytes);

}  // namespace velvik::fileio
