/*
 * Keeps the edited colour as hue, saturation and brightness and derives the 8-bit channels from
 * them on demand. Single channels, hexadecimal text and whole colours all enter through setRGB,
 * which converts them and stores the three properties through their setters, each with its own
 * signal. Reading goes the other way through hsbToRGB. A hue remembered beside the current one
 * carries the colour's hue across greys, which have none of their own.
 */
#include "palette/ColorPickerModel.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/ColorHexString.h"
#include "engine/Observable.h"
#include "palette/HsvSector.h"

namespace velvik {
namespace {

// Does not clamp: 0.5 gives 128, and an extended component of 1.2 gives 306, which setRGB limits
// afterwards.
int toByte(double channel) {
    // std::round rounds halves away from zero, as the picker's numbers do everywhere.
    return static_cast<int>(std::round(channel * 255.0));
}

// Characters as a person counts them: "é" written as e plus an accent is one.
qsizetype perceivedLength(const QString& text) {
    // The finder starts at position 0 and returns -1 past the end, so each step counts one
    // character and empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<quint32> parseUnsignedHex(const QString& text) {
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == u'+' || text[index] == u'-')) {
        negative = text[index] == u'-';
        ++index;
    }
    // Catches empty text and a sign with no digits after it.
    if (index == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        // A combining accent does not add to the perceived length, but it is a code unit of its
        // own and fails here.
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<quint64>(digit);
        // Checking after each digit keeps value within 32 bits, so the next multiplication by 16
        // cannot overflow 64.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // An unsigned number can be negative only when it is zero.
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<quint32>(value);
}

}  // namespace

ColorPickerModel::ColorPickerModel(QObject* parent) : QObject(parent) {}

// This and the next two setters do not limit their argument; callers keep it in range.
void ColorPickerModel::setHue(double hue) {
    storeCompared(this, hue_, hue, &ColorPickerModel::hueChanged);
}

void ColorPickerModel::setSaturation(double saturation) {
    storeCompared(this, saturation_, saturation, &ColorPickerModel::saturationChanged);
}

void ColorPickerModel::setBrightness(double brightness) {
    storeCompared(this, brightness_, brightness, &ColorPickerModel::brightnessChanged);
}

std::array<int, 3> ColorPickerModel::channels() const {
    return hsbToRGB(hue_, saturation_, brightness_);
}

int ColorPickerModel::red() const {
    return channels()[0];
}

int ColorPickerModel::green() const {
    return channels()[1];
}

int ColorPickerModel::blue() const {
    return channels()[2];
}

// The other two channels are read back rounded to 8 bits, so the stored hue, saturation and
// brightness become those of the resulting 8-bit colour.
void ColorPickerModel::setRed(int red) {
    const auto [r, g, b] = channels();
    (void)r;
    setRGB(red, g, b);
}

void ColorPickerModel::setGreen(int green) {
    const auto [r, g, b] = channels();
    (void)g;
    setRGB(r, green, b);
}

void ColorPickerModel::setBlue(int blue) {
    const auto [r, g, b] = channels();
    (void)b;
    setRGB(r, g, blue);
}

QString ColorPickerModel::hexString() const {
    return velvik::hexString(reportedColor());
}

bool ColorPickerModel::setHexString(const QString& text) {
    QString digits = text.trimmed();
    digits.remove(u'#');
    // A sign counts as one of the six: "+0FF00" has five digits and reads as 0, 255, 0.
    if (perceivedLength(digits) != 6)
        return false;
    const std::optional<quint32> value = parseUnsignedHex(digits);
    if (!value)
        return false;
    // Reached after every check has passed, so rejected text leaves the model untouched. FF8000
    // splits into 255, 128 and 0.
    setRGB(static_cast<int>((*value >> 16) & 0xFF), static_cast<int>((*value >> 8) & 0xFF),
           static_cast<int>(*value & 0xFF));
    return true;
}

void ColorPickerModel::setColor(const QColor& color) {
    // Extended-range colours keep components outside 0...1; setRGB clamps them.
    QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    if (!rgb.isValid())
        rgb = color;
    setRGB(toByte(rgb.redF()), toByte(rgb.greenF()), toByte(rgb.blueF()));
    // Stored last and unrounded: a listener of this signal finds the new colour already loaded,
    // while those called during setRGB still see the previous original.
    storeCompared(this, originalColor_, color, &ColorPickerModel::originalColorChanged);
}

void ColorPickerModel::setRGB(int red, int green, int blue) {
    const auto unit = [](int channel) { return std::clamp(channel, 0, 255) / 255.0; };
    const auto [h, s, v] = rgbToHSB(unit(red), unit(green), unit(blue));
    // With 8-bit channels this fails exactly for greys (black included): any other colour has
    // a saturation and a brightness of at least 1/255.
    if (s > 0.001 && v > 0.001) {
        setHue(h);
        preservedHue_ = h;
    } else {
        // The hue computed for a grey is a meaningless 0. Going from blue (240) to 128, 128, 128
        // leaves the hue at 240 with saturation 0.
        setHue(preservedHue_);
    }
    // The setters signal one by one, so listeners can see a mixture. From 255, 0, 0 to 0, 0, 128
    // the hue changes first and gives 0, 0, 255; the brightness then brings 0, 0, 128.
    setSaturation(s);
    setBrightness(v);
}

// Built from the rounded channels, so it agrees with red(), green(), blue() and the hexadecimal
// text.
QColor ColorPickerModel::reportedColor() const {
    const auto [r, g, b] = channels();
    return QColor::fromRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
                            static_cast<float>(b / 255.0), 1.0f);
}

std::array<int, 3> ColorPickerModel::hsbToRGB(double hue, double saturation, double brightness) {
    const double v = brightness;
    // Without saturation the hue has no effect, and all three channels equal the brightness.
    if (saturation == 0)
        return {toByte(v), toByte(v), toByte(v)};
    const double x = hue / 60.0;
    const double i = std::trunc(x);
    const double f = x - i;
    // fmod keeps the sign of i, so hue 360 lands in sector 0 like hue 0.
    const int sector = static_cast<int>(std::fmod(i, 6.0));
    // p is the lowest channel; across a sector q falls from v to p while t rises from p to v. Hue
    // 75 with saturation and brightness 1 gives sector 1, f 0.25, p 0, q 0.75 and t 0.25.
    const double p = (1 - saturation) * v;
    const double q = (1 - f * saturation) * v;
    const double t = (1 - (1 - f) * saturation) * v;
    const auto [r, g, b] = HsvSector::channels(sector, v, p, q, t);
    return {toByte(r), toByte(g), toByte(b)};
}

std::array<double, 3> ColorPickerModel::rgbToHSB(double red, double green, double blue) {
    const double maximum = std::max({red, green, blue});
    const double minimum = std::min({red, green, blue});
    const double delta = maximum - minimum;
    double hue = 0;
    // Skips the division for greys, whose hue stays 0. Distinct 8-bit channels differ by at least
    // 1/255, well above this limit.
    if (delta > 1e-5) {
        // Exact comparison works because maximum is a copy of one of the three. The order settles
        // ties: yellow (1, 1, 0) takes the red branch and gets 60.
        if (maximum == red)
            hue = std::fmod((green - blue) / delta, 6.0);
        else if (maximum == green)
            hue = (blue - red) / delta + 2;
        else
            hue = (red - green) / delta + 4;
        hue *= 60;
    }
    // Negative when red is largest and blue exceeds green: (1, 0, 0.5) gives -30, stored as 330.
    if (hue < 0)
        hue += 360;
    // Black has a maximum of 0, so the test avoids dividing by zero.
    const double saturation = maximum > 0 ? delta / maximum : 0;
    return {hue, saturation, maximum};
}

}  // namespace velvik
