#pragma once

#include <QString>

#include "gpu/ColorModes.h"

namespace velvik {

// The name a colour mode is shown by wherever the user reads it (the Mode menu, the New
// Document dialog, the inspector): "Grayscale 8-bit", "Grayscale 16-bit", "RGB 8-bit",
// "RGB 16-bit".
QString colorModeDisplayName(ColorMode mode);

}  // namespace velvik
