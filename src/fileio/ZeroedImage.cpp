/*
 * Allocates zero-filled pixel memory for an image and hands it to QImage with a cleanup function
 * that frees it.
 */
#include "fileio/ZeroedImage.h"

#include <cstdint>
#include <cstdlib>

namespace velvik::fileio {
namespace {

void freeZeroedImage(void* data) {
    std::free(data);
}

}  // namespace

QImage zeroedImage(QSize size, QImage::Format format) {
    if (size.isEmpty() || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    const auto bits = static_cast<std::uint64_t>(QImage::toPixelFormat(format).bitsPerPixel());
    // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32
    // = 3 words, 12 bytes.
    const std::uint64_t bytesPerLine =
        (static_cast<std::uint64_t>(size.width()) * bits + 31) / 32 * 4;
    const std::uint64_t bytes = bytesPerLine * static_cast<std::uint64_t>(size.height());
    if (bits == 0 || bytesPerLine > INT32_MAX || bytes > (std::uint64_t{1} << 40))
        return {};
    auto* data = static_cast<uchar*>(std::calloc(static_cast<std::size_t>(bytes), 1));
    if (!data)
        return {};
    QImage image(data, size.width(), size.height(), static_cast<qsizetype>(bytesPerLine), format,
                 freeZeroedImage, data);
    // A null image never runs its cleanup function, so the block must be freed here.
    if (image.isNull())
        std::free(data);
    return image;
}

}  // namespace velvik::fileio
