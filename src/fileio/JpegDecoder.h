#pragma once

#include <QByteArrayView>
#include <QImage>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"
#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// Decodes a JPEG file's first frame with libjpeg, in the file's stored orientation (the caller
// turns it by the EXIF orientation), to the pixels Qt's reader gives: grey files as
// Format_Grayscale8, colour files (YCbCr or RGB; baseline, progressive or arithmetic-coded) as
// Format_RGB32, with the colour space of traits.iccProfile where QColorSpace reads it. CMYK and
// YCCK files are converted through traits.iccProfile when it is a CMYK profile Little CMS reads
// (opaque straight sRGB RGBA8888), else as Qt's reader converts them without a profile
// (Format_RGB32). traits are sniffSourceTraits(bytes).
// Fails with tooLarge for a side outside 1...limits.maxSide or an output beyond
// limits.maxDecodedBytes (found from the header, before anything is allocated for the image),
// and when libjpeg would need more memory than the declared image calls for; with
// truncatedImage when the image data ends before every block of the image is coded (a scan cut
// short, or a component whose first scan never comes); with notAnImage for anything else libjpeg
// refuses, and for a file whose bytes cannot hold its image (jpegClaim, as the import's gate
// checks it). A file whose
// image data is whole decodes even when what follows it (its end marker) is missing or damaged.
IOResult<QImage> decodeJpeg(QByteArrayView bytes, const SourceTraits& traits,
                            const DecodeLimits& limits);

}  // namespace velvik::fileio
