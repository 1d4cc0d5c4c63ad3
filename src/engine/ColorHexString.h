#pragma once

#include <QColor>
#include <QString>

namespace velvik {

// A colour as it is saved: its sRGB red, green and blue as six upper-case hexadecimal digits
// ("FF8000"), no prefix, no alpha. Each component is clamped to 0...1 (extended-range and
// non-finite values included, NaN counting as 0), times 255, rounded half away from zero, so
// the text is always six digits. Independent of the process locale.
QString hexString(const QColor& color);

}  // namespace velvik
