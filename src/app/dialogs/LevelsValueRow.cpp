/*
 * Keeps a slider and a number field in step over one float. Input from either widget ends in
 * value_ and a valueEdited signal, while values from the owner come through setValue(), which
 * refreshes both widgets and signals nothing. The slider holds whole hundredths within its range;
 * value_ keeps what was typed, even beyond it.
 */
#include "app/dialogs/LevelsValueRow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace velvik {
namespace {

constexpr float kSliderUnitsPerValue = 100;

int sliderPosition(float value, float minimum, float maximum) {
    // Clamped first, so that no typed value outside the range (or NaN) reaches the conversion.
    const float clamped = std::isnan(value) ? minimum : std::clamp(value, minimum, maximum);
    // Rounded, not truncated, since a decimal such as 9.99 has no exact float: it must give 999.
    return static_cast<int>(std::lround(clamped * kSliderUnitsPerValue));
}

}  // namespace

LevelsValueRow::LevelsValueRow(const QString& title, float minimum, float maximum,
                               int fractionDigits, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), fractionDigits_(fractionDigits) {
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);

    auto* label = new QLabel(title, this);
    label->setFixedWidth(50);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(small);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFixedWidth(180);
    slider_->setRange(sliderPosition(minimum, minimum, maximum),
                      sliderPosition(maximum, minimum, maximum));
    // One step changes the last digit shown: 0 digits give 100 units, a value of 1; 2 digits give
    // 1 unit, 0.01.
    slider_->setSingleStep(static_cast<int>(std::pow(10.0f, 2 - fractionDigits)));
    slider_->setPageStep(slider_->singleStep() * 10);

    field_ = new QLineEdit(this);
    field_->setFixedWidth(48);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(small.pointSizeF());
    field_->setFont(mono);
    field_->setAlignment(Qt::AlignRight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(label);
    layout->addWidget(slider_);
    layout->addWidget(field_);
    layout->addStretch();

    // Connected after setRange(), which may move the slider from 0 into the range and would report
    // that as an edit.
    connect(slider_, &QSlider::valueChanged, this, &LevelsValueRow::sliderChanged);
    connect(slider_, &QSlider::sliderPressed, this, [this] { emit dragChanged(true); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { emit dragChanged(false); });
    connect(field_, &QLineEdit::editingFinished, this, &LevelsValueRow::fieldCommitted);
    showValue();
}

void LevelsValueRow::setValue(float value) {
    value_ = value;
    showValue();
}

void LevelsValueRow::showValue() {
    // Unblocked, moving the slider would run sliderChanged() and replace value_ with the clamped
    // position: a typed 300 in a row ending at 254 would become 254.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(sliderPosition(value_, minimum_, maximum_));
    // setText() also clears the modified flag, so leaving the field after Return does not commit
    // it again.
    field_->setText(QLocale::c().toString(value_, 'f', fractionDigits_));
}

void LevelsValueRow::sliderChanged(int position) {
    value_ = static_cast<float>(position) / kSliderUnitsPerValue;
    field_->setText(QLocale::c().toString(value_, 'f', fractionDigits_));
    emit valueEdited(value_);
}

void LevelsValueRow::fieldCommitted() {
    // Leaving the field untouched must not round the slider's value to the digits shown.
    if (!field_->isModified())
        return;
    bool ok = false;
    const float typed = QLocale::c().toFloat(field_->text().trimmed(), &ok);
    if (!ok || !std::isfinite(typed)) {
        showValue();
        return;
    }
    value_ = typed;
    showValue();
    emit valueEdited(value_);
}

}  // namespace velvik
