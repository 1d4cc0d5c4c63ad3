#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace velvik {

class ColorPickerModel;
class ColorPreview;
class HexField;
class HueStrip;
class LabeledIntField;
class SVPicker;

// What the colour picker panel holds: the saturation-brightness square, the hue strip and a
// column of the preview, the H, S, V and R, G, B boxes, the hexadecimal box and Cancel / OK.
//
// Every change of the model's hue, saturation or brightness, whatever made it, is reported to
// onChange as the model's reported colour (once per changed property, so one action may report
// up to three times). Nothing is reported when the view is built. Escape runs onCancel; Return
// runs onOK unless an entry box takes it to commit its text. The model must outlive the view.
class ColorPickerContentView : public QWidget {
    Q_OBJECT

public:
    explicit ColorPickerContentView(ColorPickerModel& model, QWidget* parent = nullptr);

    void setOnChange(std::function<void(const QColor&)> onChange) {
        onChange_ = std::move(onChange);
    }
    void setOnOK(std::function<void()> onOK) { onOK_ = std::move(onOK); }
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

    SVPicker* svPicker() const { return svPicker_; }
    HueStrip* hueStrip() const { return hueStrip_; }
    ColorPreview* preview() const { return preview_; }
    // The boxes by their labels: "H", "S", "V", "R", "G", "B"; null for any other.
    LabeledIntField* field(const QString& label) const;
    // Every box shows the model again, dropping text typed and not committed (a new showing).
    void resetEntries();
    HexField* hexField() const { return hexField_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void emitColor();
    void showModel();
    QWidget* buildColumn();

    ColorPickerModel& model_;
    std::function<void(const QColor&)> onChange_;
    std::function<void()> onOK_;
    std::function<void()> onCancel_;
    SVPicker* svPicker_;
    HueStrip* hueStrip_;
    ColorPreview* preview_ = nullptr;
    std::vector<std::pair<QString, LabeledIntField*>> fields_;
    HexField* hexField_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace velvik
