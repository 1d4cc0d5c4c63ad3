/*
 * Ties a hexadecimal entry box to the colour model in both directions: committed text goes to
 * setHexString, and a change of hue, saturation or brightness refreshes the box.
 */
#include "palette/HexField.h"

#include "palette/ColorPickerModel.h"
#include "palette/CommitLineEdit.h"
#include "palette/PaletteStyle.h"

namespace velvik {

HexField::HexField(ColorPickerModel& model, QWidget* parent)
    : QWidget(parent), entry_(new CommitLineEdit(this)) {
    entry_->layOutWithLabel(this, QStringLiteral("#"), PaletteStyle::monospacedFont(11), 64);
    // Both callbacks hold the model by reference, so it must outlive this box.
    entry_->setDisplayText([&model] { return model.hexString(); });
    entry_->setCommit([&model](const QString& text) { model.setHexString(text); });
    entry_->refresh();

    for (auto signal : {&ColorPickerModel::hueChanged, &ColorPickerModel::saturationChanged,
                        &ColorPickerModel::brightnessChanged})
        connect(&model, signal, this, &HexField::refresh);
}

void HexField::refresh() {
    entry_->refresh();
}

}  // namespace velvik
