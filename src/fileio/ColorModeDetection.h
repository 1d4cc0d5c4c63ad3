#pragma once

#include <QImage>

#include "fileio/SourceTraits.h"
#include "gpu/ColorModes.h"

namespace velvik::fileio {

// The colour mode an imported image becomes, from the decoded image and what its file's
// header said:
//   - an indexed-colour image (a palette) is grayscale8 when every palette entry is grey,
//     else rgb8: a colour GIF, palette PNG or BMP imports in colour;
//   - grey samples (the header says so, or the decoder gives a grey format) give
//     grayscale16 above 8 bits per component, else grayscale8;
//   - everything else gives rgb16 above 8 bits per component, else rgb8.
// The bits per component are the larger of the header's and the decoded format's.
ColorMode detectColorMode(const QImage& image, const SourceTraits& traits);

}  // namespace velvik::fileio
