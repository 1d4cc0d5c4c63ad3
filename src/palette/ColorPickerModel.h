#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <array>

namespace velvik {

// The one colour the colour picker edits, as hue, saturation and brightness, with the colour
// the picker was opened with. Main thread only; knows nothing of documents.
//
// Every stored field compares: a setter given the value it holds stores it silently, so no view
// reacts. Colours from RGB get a hue in [0, 360); the hue strip stores at most 359.99 and only
// the hue field stores exactly 360.
class ColorPickerModel : public QObject {
    Q_OBJECT

public:
    explicit ColorPickerModel(QObject* parent = nullptr);

    // Degrees, 0...360.
    double hue() const { return hue_; }
    void setHue(double hue);
    // 0...1.
    double saturation() const { return saturation_; }
    void setSaturation(double saturation);
    // 0...1 (the V of HSV).
    double brightness() const { return brightness_; }
    void setBrightness(double brightness);

    // The colour last passed to setColor, as it was passed (not rounded to 8 bits).
    const QColor& originalColor() const { return originalColor_; }
    // The hue of the last colour set through setRGB that was not a grey; greys keep it.
    double preservedHue() const { return preservedHue_; }

    // 8-bit channels of the current colour, computed on every read.
    int red() const;
    int green() const;
    int blue() const;
    // setRGB with one channel replaced.
    void setRed(int red);
    void setGreen(int green);
    void setBlue(int blue);

    // Six upper-case hexadecimal digits of red, green and blue, no "#".
    QString hexString() const;
    // Reads text as a colour: white space around it is trimmed and every "#" removed; what is
    // left must be six characters of an unsigned hexadecimal number with an optional sign
    // ("-" only before zero). Returns false and changes nothing when it does not read.
    bool setHexString(const QString& text);

    // Loads a colour (sRGB; alpha ignored) through setRGB and remembers it as originalColor.
    void setColor(const QColor& color);
    // Sets the colour from three 8-bit channels, each clamped to 0...255. A grey keeps the
    // preserved hue, so dragging through black or white does not lose the hue.
    void setRGB(int red, int green, int blue);

    // What the picker reports to its caller: red, green and blue divided by 255, opacity 1.
    QColor reportedColor() const;

    // Hue in degrees, saturation and brightness 0...1 to 8-bit channels, each rounded half away
    // from zero and not clamped. Hue 360 gives the colour of hue 0.
    static std::array<int, 3> hsbToRGB(double hue, double saturation, double brightness);
    // Channels 0...1 to (hue in [0, 360), saturation, brightness). A tie for the largest
    // channel goes to red, then to green.
    static std::array<double, 3> rgbToHSB(double red, double green, double blue);

Q_SIGNALS:
    void hueChanged();
    void saturationChanged();
    void brightnessChanged();
    void originalColorChanged();

private:
    std::array<int, 3> channels() const;

    double hue_ = 0;
    double saturation_ = 1;
    double brightness_ = 1;
    QColor originalColor_{Qt::red};
    double preservedHue_ = 0;
};

}  // namespace velvik
