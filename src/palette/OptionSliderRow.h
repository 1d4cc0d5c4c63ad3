#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace velvik {

// What one slider row of the options bar edits and shows.
struct OptionSliderSpec {
    QString label;  // "Size:"
    float minimum = 0;
    float maximum = 1;
    bool wholeSteps = false;  // moves in steps of 1; otherwise stores fractional values
    int sliderWidth = 100;
    int valueWidth = 50;
    float textScale = 1;  // the value text shows value x textScale (in single precision) ...
    QString unit;         // ... truncated toward zero, followed by this unit ("px", "%")
};

// A labelled slider with its value text: label, slider of fixed width, value text of fixed
// width. Moving the slider (by mouse or keys) passes the new value to write at once; refresh()
// shows read() again (call it whenever the setting may have changed elsewhere). The text
// always comes from the stored value, never from the slider's position.
class OptionSliderRow : public QWidget {
    Q_OBJECT

public:
    OptionSliderRow(OptionSliderSpec spec, std::function<float()> read,
                    std::function<void(float)> write, QWidget* parent = nullptr);

    void refresh();

    QLabel* titleLabel() const { return title_; }
    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return value_; }

    // The value text: value x scale in single precision, truncated toward zero, then unit.
    // Non-finite values show as 0. Independent of the process locale.
    static QString valueText(float value, float scale, const QString& unit);

private:
    float valueAt(int position) const;
    int positionOf(float value) const;

    OptionSliderSpec spec_;
    std::function<float()> read_;
    std::function<void(float)> write_;
    QLabel* title_;
    QSlider* slider_;
    QLabel* value_;
    bool showing_ = false;
};

}  // namespace velvik
