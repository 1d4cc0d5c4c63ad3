#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace velvik::panels {

class SliderPanel;

// A compact numeric control: a caption, the value as text (click it to type a new one) and a
// chevron that drops a frameless panel with a slider just below the control.
//
// The control shows value(); the owner supplies it (valueSource) and receives every new value
// (valueSink), bracketed by editingChanged(true) before the first new value of an edit and
// editingChanged(false) after its last: a typed value gives one pair around one value, a slider
// drag one pair around any number of values. The panel closes on a press anywhere outside it
// (the press still reaches its target), on the chevron, and whenever the control is hidden or
// destroyed.
class SliderDropdown : public QWidget {
    Q_OBJECT

public:
    struct Range {
        float lower = 0;
        float upper = 1;
    };

    SliderDropdown(const QString& label, Range range, bool displayAsPercent,
                   QWidget* parent = nullptr);
    ~SliderDropdown() override;

    void setValueSource(std::function<float()> source) { valueSource_ = std::move(source); }
    void setValueSink(std::function<void(float)> sink) { valueSink_ = std::move(sink); }
    void setEditingChanged(std::function<void(bool)> callback) {
        editingChanged_ = std::move(callback);
    }

    float value() const;
    // Shows the source's current value again (call when the value changed elsewhere).
    void refresh();

    // The shown text: a whole percentage of value x 100, rounded to the nearest ("53%"), or the
    // value rounded to the nearest whole number. Independent of the locale.
    QString displayText() const;
    static QString formatValue(float value, bool displayAsPercent);
    // The typed text as a new value: "%" signs removed, then an optional sign and digits only,
    // clamped to the range (and divided by 100 for a percentage). None for anything else.
    static std::optional<float> parseTypedValue(const QString& text, Range range,
                                                bool displayAsPercent);

    void beginTextEdit();
    void commitTextEdit();
    void togglePanel();
    bool isPanelShown() const;
    SliderPanel* panel() const { return panel_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QLineEdit* valueField() const { return valueField_; }
    QToolButton* chevronButton() const { return chevron_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showPanel();
    void dismissPanel();
    void placePanel();
    void applyEdit(float newValue);

    Range range_;
    bool displayAsPercent_;
    std::function<float()> valueSource_;
    std::function<void(float)> valueSink_;
    std::function<void(bool)> editingChanged_;
    QLabel* caption_;
    QLabel* valueLabel_;
    QLineEdit* valueField_;
    QToolButton* chevron_;
    QPointer<SliderPanel> panel_;
    bool committing_ = false;
};

// The drop-down of a SliderDropdown: a frameless, non-activating window 164 x 36 points
// holding one continuous slider, centred 4 points below its control.
class SliderPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 164;
    static constexpr int kHeight = 36;
    static constexpr int kSliderSteps = 1000;

    SliderPanel(SliderDropdown::Range range, QWidget* owner);

    QSlider* slider() const { return slider_; }
    // Moves the slider to value without reporting it.
    void showValue(float value);

Q_SIGNALS:
    void editingChanged(bool editing);
    void valueChanged(float value);

private:
    float valueAt(int position) const;

    SliderDropdown::Range range_;
    QSlider* slider_;
    bool updating_ = false;
};

}  // namespace velvik::panels
