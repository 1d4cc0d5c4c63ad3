#include "palette/HexField.h"

#include <QHBoxLayout>
#include <QLabel>

#include "palette/ColorPickerModel.h"
#include "palette/CommitLineEdit.h"
#include "palette/PaletteStyle.h"

namespace velvik {

HexField::HexField(ColorPickerModel& model, QWidget* parent)
    : QWidget(parent), entry_(new CommitLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* hash = new QLabel(QStringLiteral("#"), this);
    hash->setFont(PaletteStyle::monospacedFont(11));
    hash->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hash->setFixedWidth(14);
    layout->addWidget(hash);

    entry_->setFont(PaletteStyle::monospacedFont(11));
    entry_->setFixedWidth(64);
    entry_->setDisplayText([&model] { return model.hexString(); });
    entry_->setCommit([&model](const QString& text) { model.setHexString(text); });
    layout->addWidget(entry_);
    entry_->refresh();

    for (auto signal : {&ColorPickerModel::hueChanged, &ColorPickerModel::saturationChanged,
                        &ColorPickerModel::brightnessChanged})
        connect(&model, signal, this, &HexField::refresh);
}

void HexField::refresh() {
    entry_->refresh();
}

}  // namespace velvik
