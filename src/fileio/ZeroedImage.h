#pragma once

#include <QImage>
#include <QSize>

namespace velvik::fileio {

// An image of size and format whose bytes are all zero before anything is drawn: where a
// decoder leaves a pixel unwritten, it shows as zero, never as what the memory held before.
// Its rows are laid out as QImage lays out its own (32-bit aligned). The memory comes zeroed
// from the allocator (calloc): a large image's pages are fresh from the system and zero
// already, so nothing is written twice. Null when there is no memory for it.
QImage zeroedImage(QSize size, QImage::Format format);

}  // namespace velvik::fileio
