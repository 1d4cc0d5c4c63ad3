#pragma once

#include <QWidget>

namespace velvik {

class ColorPickerModel;
class CommitLineEdit;

// The colour picker's hexadecimal box: "#" and six digits. Committed text goes to the model's
// hexString (text that does not read changes nothing); the box then shows the model's digits,
// upper case without "#". Follows the model's colour while the user is not typing in it.
class HexField : public QWidget {
    Q_OBJECT

public:
    explicit HexField(ColorPickerModel& model, QWidget* parent = nullptr);

    CommitLineEdit* entry() const { return entry_; }
    void refresh();

private:
    CommitLineEdit* entry_;
};

}  // namespace velvik
