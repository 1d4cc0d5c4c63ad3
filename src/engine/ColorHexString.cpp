#include "engine/ColorHexString.h"

#include <cmath>

namespace velvik {
namespace {

int byteOf(float component) {
    // An extended-range colour may hold components outside 0...1; unclamped they would give
    // more (or fewer) than two digits, and a saved colour that no longer reads back.
    const float clamped = component > 0 ? std::fmin(component, 1.0f) : 0.0f;
    return static_cast<int>(std::lround(static_cast<double>(clamped) * 255.0));
}

}  // namespace

QString hexString(const QColor& color) {
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = color;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(6);
    for (const float component : {rgb.redF(), rgb.greenF(), rgb.blueF()}) {
        const int value = byteOf(component);
        text += QLatin1Char(kDigits[value >> 4]);
        text += QLatin1Char(kDigits[value & 15]);
    }
    return text;
}

}  // namespace velvik
