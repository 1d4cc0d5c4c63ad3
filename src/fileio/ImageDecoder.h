#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "fileio/DocumentIOError.h"
#include "gpu/ColorModes.h"
#include "gpu/Device.h"

namespace velvik::fileio {

// Bounds that untrusted image files are held to before anything large is allocated.
struct DecodeLimits {
    // Largest accepted width and height; both must also be at least 1.
    std::int64_t maxSide = gpu::kMaxTextureDimension;
    // Most bytes a decoder may allocate for its output: enough for the largest image at
    // 16 bits per component with alpha.
    std::int64_t maxDecodedBytes = std::int64_t{16384} * 16384 * 8;
    // Largest file read.
    std::int64_t maxFileBytes = std::int64_t{4} << 30;
};

// An imported image, ready for upload into a layer texture.
struct DecodedImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The colour mode the image's samples call for (see detectColorMode).
    ColorMode colorMode = ColorMode::rgb8;
    // The drawing buffer: width x height pixels of 8-bit red, green, blue, alpha, alpha
    // premultiplied, sRGB, first row the top, rows tightly packed (width x 4 bytes), fully
    // transparent areas all zero. A 16-bit source keeps only 8 bits per component here. It
    // holds no byte its decoder did not write: the readers draw into images that start zeroed,
    // or are checked to have written every row.
    QImage drawing;

    std::span<const std::uint8_t> drawingBytes() const {
        return {drawing.constBits(), static_cast<std::size_t>(drawing.sizeInBytes())};
    }
};

// Where a decoder may put the drawing (the pixels of DecodedImage::drawing) itself: pixel x of
// row y at rows + y x bytesPerRow + x x bytesPerPixel. Without convert the drawing's pixels
// are written there as they are (bytesPerPixel 4); with it, a run of a row's pixels is made in
// scratch memory and convert(drawing, at, count) writes its count pixels into their place (in
// another layout or depth). Runs of pixels are written from any thread, each once.
struct DrawingDestination {
    std::byte* rows = nullptr;
    std::size_t bytesPerRow = 0;
    std::size_t bytesPerPixel = 4;
    std::function<void(const std::uint8_t* drawing, std::byte* at, std::size_t count)> convert;
};
// Gives the destination for an image of width x height pixels whose samples call for
// colorMode; nullopt when it cannot be had.
using MakeDrawingDestination = std::function<std::optional<DrawingDestination>(
    std::int64_t width, std::int64_t height, ColorMode colorMode)>;

// Decodes an image file for import: the first image of a file in one of the formats the
// import reads (ImportFormat: PNG, JPEG, GIF, BMP, TIFF, WebP, HEIC/HEIF/AVIF, ICO, PNM, XBM,
// XPM, WBMP), told from the content alone. Every file first passes the gate (passImageGate):
// its header's claims are held against the bytes that code its pixels before anything is
// allocated for them, so what a refused file costs stays small whatever it claims. Then one
// reader decodes it, its codec library held to what the claim needs: the common PNG files on
// every core by decodeCommonPng (16-bit RGB ones with a colour key whose colours are converted
// by decodeKeyedDeepPng), JPEG by decodeJpeg (libjpeg), TIFF by decodeTiff (libtiff),
// GIF by decodeGif (giflib), BMP rows stored without compression by decodeUncompressedBmp,
// PNM by decodePnm, XBM by decodeXbm, HEIF by libheif, the rest by Qt's reader under an
// allocation limit taken from the claim.
// Images with a colour profile are converted to sRGB (CMYK JPEGs and profiles Qt cannot parse
// through Little CMS; a PNG whose gAMA is sRGB's, its cHRM too or absent, is taken as sRGB); the
// EXIF orientation of JPEG, TIFF, PNG and WebP files and the rotation and mirroring of HEIF
// files are applied. Every failure gives loadFailed, with its reason: unreadableFile (missing
// or unreadable), notAnImage (a format the import does not read, corrupt content, or bytes
// that can never be the image they declare), truncatedImage (image data that ends before the
// image does; what follows whole image data may be missing or damaged), tooLarge (a side
// outside 1...maxSide, a limit reached).
IOResult<DecodedImage> decodeImageFile(const QString& path, const DecodeLimits& limits = {});

// decodeImageFile, for a caller that wants the drawing in memory of its own: where the
// decoder can write there itself (the common PNG files whose pixels need no turning), it is
// given makeDestination's memory, filled with the drawing, and gives a DecodedImage without
// drawing (width, height and colour mode only). Everything else is decoded as by
// decodeImageFile, drawing included, and makeDestination may or may not have been called.
IOResult<DecodedImage> decodeImageFileInto(const QString& path,
                                           const MakeDrawingDestination& makeDestination,
                                           const DecodeLimits& limits = {});

// The same for a file's bytes held in memory (the format is told from the content alone).
IOResult<DecodedImage> decodeImageData(const QByteArray& bytes, const DecodeLimits& limits = {});

}  // namespace velvik::fileio
