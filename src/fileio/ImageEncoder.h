#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

#include "engine/ImageFileFormat.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// The file types of encodeImage. The numbers are fixed (they are those the shell passes).
enum class ImageFileType : int { tiff = 0, bmp = 1, gif = 2, jpeg = 3, png = 4 };

// The file type an imported image is written back in.
constexpr ImageFileType fileTypeForFormat(ImageFileFormat format) {
    switch (format) {
        case ImageFileFormat::png:
            return ImageFileType::png;
        case ImageFileFormat::jpeg:
            return ImageFileType::jpeg;
        case ImageFileFormat::tiff:
            return ImageFileType::tiff;
        case ImageFileFormat::gif:
            return ImageFileType::gif;
        case ImageFileFormat::bmp:
            return ImageFileType::bmp;
    }
    return ImageFileType::png;
}

// Encodes a document's flattened image (its composite texture: RGBA8Unorm in the 8-bit modes,
// RGBA16Float in the 16-bit modes) as the bytes of an image file. Every file holds 8-bit RGB
// samples whatever the colour mode (a grey document gives an RGB file); 16-bit values are
// clamped to 0...1 first. The writers use their default settings (JPEG quality 75, TIFF
// without compression).
//   - PNG, TIFF: red, green, blue and alpha. The PNG is written from the read-back texture
//     a few rows at a time, on every core (see readCompositeTexture, writePng).
//   - GIF: an adaptive palette of up to 255 colours plus one transparent entry, dithered;
//     pixels below half alpha are transparent (see writeGif).
//   - JPEG, BMP: these cannot keep alpha, so the image is flattened onto white, as it looks
//     on a white page; opaque pixels are unchanged.
// Synchronous: waits for the device. None on any failure (see readCompositeImage; a writer
// that fails).
std::optional<QByteArray> encodeImage(gpu::Texture& composite, ColorMode colorMode,
                                      ImageFileType fileType, const gpu::GpuContext& context);

// The writers' half of encodeImage, for an image already read back (premultiplied RGBA8).
std::optional<QByteArray> encodeImageData(const QImage& image, ImageFileType fileType);

}  // namespace velvik::fileio
