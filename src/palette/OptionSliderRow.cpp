/*
 * Links a slider and a value label to a setting reached through two callbacks. A slider move is
 * converted by valueAt and passed to write_; refresh goes the other way, from read_ through
 * positionOf to the slider. showing_ is raised during a refresh so that the resulting valueChanged
 * does not become a write. A move does not update the label here, so refresh must follow the write
 * for the text to change.
 */
#include "palette/OptionSliderRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "palette/PaletteStyle.h"

namespace velvik {
namespace {

// Positions of a continuous slider: fine enough that every pixel of a 100-pixel slider, and
// every key step, gives its own fractional value.
constexpr int kContinuousSteps = 10000;

}  // namespace

// spec_ must stay declared before title_, whose initializer takes the label from it once the
// argument has been moved from.
OptionSliderRow::OptionSliderRow(OptionSliderSpec spec, std::function<float()> read,
                                 std::function<void(float)> write, QWidget* parent)
    : QWidget(parent),
      spec_(std::move(spec)),
      read_(std::move(read)),
      write_(std::move(write)),
      title_(new QLabel(spec_.label, this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      value_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    PaletteStyle::makeSecondary(title_);
    layout->addWidget(title_);

    if (spec_.wholeSteps)
        slider_->setRange(static_cast<int>(spec_.minimum), static_cast<int>(spec_.maximum));
    else
        slider_->setRange(0, kContinuousSteps);
    if (!spec_.wholeSteps) {
        // Keys move by 1 % and 10 % of the range.
        slider_->setSingleStep(kContinuousSteps / 100);
        slider_->setPageStep(kContinuousSteps / 10);
    }
    slider_->setFixedWidth(spec_.sliderWidth);
    // Keeps clicks and tabbing from taking the keyboard focus away from another widget.
    slider_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(slider_);

    value_->setFixedWidth(spec_.valueWidth);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(value_);

    // Connected after setRange, which can itself move the slider: a minimum of 1 shifts it from 0
    // to 1, and that must not reach write_.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        if (!showing_)
            write_(valueAt(position));
    });
    refresh();
}

float OptionSliderRow::valueAt(int position) const {
    if (spec_.wholeSteps)
        return static_cast<float>(position);
    const double fraction = static_cast<double>(position) / kContinuousSteps;
    const double value = spec_.minimum + fraction * (double(spec_.maximum) - spec_.minimum);
    // The sum is made in double; the clamp stops rounding to float from passing either limit.
    return std::clamp(static_cast<float>(value), spec_.minimum, spec_.maximum);
}

int OptionSliderRow::positionOf(float value) const {
    // NaN and infinities have no place on the scale and cannot be rounded to an int, so the slider
    // rests at its minimum.
    if (!std::isfinite(value))
        return slider_->minimum();
    const float clamped = std::clamp(value, spec_.minimum, spec_.maximum);
    if (spec_.wholeSteps)
        return static_cast<int>(std::lround(clamped));
    // The range must not be empty, since its width is the divisor.
    const double fraction =
        (double(clamped) - spec_.minimum) / (double(spec_.maximum) - spec_.minimum);
    // On a range of 0 to 1, 0.33333 lands on position 3333, which reads back as 0.3333.
    return static_cast<int>(std::lround(fraction * kContinuousSteps));
}

void OptionSliderRow::refresh() {
    const float value = read_();
    value_->setText(valueText(value, spec_.textScale, spec_.unit));
    // Showing the stored value must not write it back: the position is rounded.
    showing_ = true;
    slider_->setValue(positionOf(value));
    showing_ = false;
}

QString OptionSliderRow::valueText(float value, float scale, const QString& unit) {
    const float scaled = value * scale;
    // Stays 0 when the test below fails. Otherwise the cast drops the fraction: 12.6 at scale 1
    // with unit "px" reads "12px", although a whole-step slider stands at 13.
    std::int64_t whole = 0;
    // Outside the 64-bit range the conversion would be undefined; settings never get there.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9.2e18f)
        whole = static_cast<std::int64_t>(scaled);
    return QString::number(static_cast<qlonglong>(whole)) + unit;
}

}  // namespace velvik
