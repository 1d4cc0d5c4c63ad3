/*
 * Maps each colour mode to fixed, untranslated display text.
 */
#include "engine/ColorModeNames.h"

namespace velvik {

QString colorModeDisplayName(ColorMode mode) {
    switch (mode) {
        case ColorMode::grayscale8:
            return QStringLiteral("Grayscale 8-bit");
        case ColorMode::grayscale16:
            return QStringLiteral("Grayscale 16-bit");
        case ColorMode::rgb8:
            return QStringLiteral("RGB 8-bit");
        case ColorMode::rgb16:
            return QStringLiteral("RGB 16-bit");
    }
    // Only a value outside the four enumerators gets here, and it yields a null string.
    return {};
}

}  // namespace velvik
