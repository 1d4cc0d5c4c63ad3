#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;

namespace velvik {

// One row of the Levels window: a label, a slider over the value's range and a number field,
// both editing one value. The slider moves in hundredths; the field shows the value with a
// fixed number of fraction digits, in the same notation whatever the locale, and commits on
// Return or when it loses the focus (text that does not read as a finite number is put back
// to the current value). A value outside the range is shown as typed, with the slider at its
// end.
class LevelsValueRow : public QWidget {
    Q_OBJECT

public:
    LevelsValueRow(const QString& title, float minimum, float maximum, int fractionDigits,
                   QWidget* parent = nullptr);

    // Shows value without reporting an edit.
    void setValue(float value);
    float value() const { return value_; }

    QSlider* slider() const { return slider_; }
    QLineEdit* field() const { return field_; }

Q_SIGNALS:
    // The user set a value with the slider or the field (possibly the one already shown).
    void valueEdited(float value);
    // A slider drag started (true) or ended (false).
    void dragChanged(bool dragging);

private:
    void sliderChanged(int position);
    void fieldCommitted();
    void showValue();

    QSlider* slider_;
    QLineEdit* field_;
    const float minimum_;
    const float maximum_;
    const int fractionDigits_;
    float value_ = 0;
};

}  // namespace velvik
