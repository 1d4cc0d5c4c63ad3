/*
 * Arranges the picker's widgets around one shared model and passes the result to callbacks set by
 * the owner. A number box writes into the model through its own function; the model's change
 * signals then come back here, where the preview and the number boxes are refreshed and the new
 * colour is handed on. Nothing is copied from one widget to another, so the model stays the single
 * source. The column must be built before the first refresh, which uses the widgets created there.
 */
#include "palette/ColorPickerContentView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "palette/ColorPickerModel.h"
#include "palette/ColorPreview.h"
#include "palette/CommitLineEdit.h"
#include "palette/HexField.h"
#include "palette/HueStrip.h"
#include "palette/LabeledIntField.h"
#include "palette/PaletteStyle.h"
#include "palette/SVPicker.h"

namespace velvik {
namespace {

constexpr int kColumnWidth = 100;

// Whole percent for display: 0.126 gives 13. The model keeps its exact fraction, so showing a
// value does not alter it.
std::int64_t roundedPercent(double unit) {
    return static_cast<std::int64_t>(std::round(unit * 100));
}

}  // namespace

ColorPickerContentView::ColorPickerContentView(ColorPickerModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      svPicker_(new SVPicker(model, 256, this)),
      hueStrip_(new HueStrip(model, 256, 20, 5, this)) {
    // The panel gives this view the keyboard when it opens, so no box is edited until clicked.
    // A click on the square or the strip does not take the focus from a box being typed in.
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(svPicker_, 0, Qt::AlignTop);
    layout->addWidget(hueStrip_, 0, Qt::AlignTop);
    layout->addWidget(buildColumn(), 0, Qt::AlignTop);

    // The boxes are refreshed before the callback runs, so a handler that looks at them finds the
    // same colour it was given.
    for (auto signal : {&ColorPickerModel::hueChanged, &ColorPickerModel::saturationChanged,
                        &ColorPickerModel::brightnessChanged}) {
        connect(&model_, signal, this, [this] {
            showModel();
            emitColor();
        });
    }
    // The original colour appears in the preview but is no part of the reported colour, so this
    // signal refreshes without reporting.
    connect(&model_, &ColorPickerModel::originalColorChanged, this,
            &ColorPickerContentView::showModel);
    // The signals announce later changes alone, so the model's present state is shown once by
    // hand.
    showModel();
}

QWidget* ColorPickerContentView::buildColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    preview_ = new ColorPreview(column);
    layout->addWidget(preview_, 0, Qt::AlignHCenter);

    // The lambdas below outlive this function. Capturing m by reference binds them to the model
    // itself, not to this local name, so they stay valid as long as the model does.
    ColorPickerModel& m = model_;
    // One number box: read and write work in the whole units shown to the user, from 0 to maximum,
    // and convert to and from the model's own ranges.
    struct FieldSpec {
        const char* label;
        std::function<std::int64_t()> read;
        std::function<void(std::int64_t)> write;
        std::int64_t maximum;
        const char* suffix;
    };
    // Typing 37 for S stores 0.37, and a stored 0.372 is shown as 37. The clamps are needed
    // because the model's setters for these three do not limit their argument.
    const FieldSpec hsb[] = {
        {"H", [&m] { return static_cast<std::int64_t>(std::round(m.hue())); },
         [&m](std::int64_t v) { m.setHue(std::clamp(double(v), 0.0, 360.0)); }, 360, "\u00B0"},
        {"S", [&m] { return roundedPercent(m.saturation()); },
         [&m](std::int64_t v) { m.setSaturation(std::clamp(v / 100.0, 0.0, 1.0)); }, 100, "%"},
        {"V", [&m] { return roundedPercent(m.brightness()); },
         [&m](std::int64_t v) { m.setBrightness(std::clamp(v / 100.0, 0.0, 1.0)); }, 100, "%"},
    };
    // No clamp here: these setters end in setRGB, which limits each channel itself.
    const FieldSpec rgb[] = {
        {"R", [&m] { return std::int64_t{m.red()}; },
         [&m](std::int64_t v) { m.setRed(static_cast<int>(v)); }, 255, ""},
        {"G", [&m] { return std::int64_t{m.green()}; },
         [&m](std::int64_t v) { m.setGreen(static_cast<int>(v)); }, 255, ""},
        {"B", [&m] { return std::int64_t{m.blue()}; },
         [&m](std::int64_t v) { m.setBlue(static_cast<int>(v)); }, 255, ""},
    };
    auto addGroup = [&](const FieldSpec(&specs)[3]) {
        layout->addWidget(PaletteStyle::makeDivider(Qt::Horizontal, column));
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        for (const FieldSpec& spec : specs) {
            auto* field =
                new LabeledIntField(QString::fromUtf8(spec.label), spec.read, spec.write, 0,
                                    spec.maximum, QString::fromUtf8(spec.suffix), column);
            // Boxes without a unit keep the unit's room, so all six line up.
            if (spec.suffix[0] == '\0')
                field->setContentsMargins(0, 0, 14, 0);
            group->addWidget(field, 0, Qt::AlignHCenter);
            // showModel, resetEntries and field() reach the boxes through this list, so a box left
            // out would be neither refreshed nor found.
            fields_.emplace_back(QString::fromUtf8(spec.label), field);
        }
        layout->addLayout(group);
    };
    addGroup(hsb);
    addGroup(rgb);
    layout->addWidget(PaletteStyle::makeDivider(Qt::Horizontal, column));

    hexField_ = new HexField(model_, column);
    layout->addWidget(hexField_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), column);
    okButton_ = new QPushButton(QStringLiteral("OK"), column);
    okButton_->setDefault(true);
    cancelButton_->setFixedWidth(56);
    okButton_->setFixedWidth(38);
    // The callback is looked up at the click, not now, because the owner sets it after
    // construction. The test matters: calling an empty std::function throws.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    connect(okButton_, &QPushButton::clicked, this, [this] {
        if (onOK_)
            onOK_();
    });
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    return column;
}

LabeledIntField* ColorPickerContentView::field(const QString& label) const {
    for (const auto& [name, field] : fields_) {
        if (name == label)
            return field;
    }
    return nullptr;
}

// The model should already hold the colour to show. The hexadecimal box is not in fields_, so it
// is reset separately.
void ColorPickerContentView::resetEntries() {
    for (const auto& entry : fields_)
        entry.second->entry()->reset();
    hexField_->entry()->reset();
}

// Every number box is refreshed whichever property changed, since a new hue alters R, G and B as
// well. The square, the strip and the hexadecimal box were given the model directly and are not
// updated from here.
void ColorPickerContentView::showModel() {
    preview_->setColors(model_.reportedColor(), model_.originalColor());
    for (const auto& entry : fields_)
        entry.second->refresh();
}

void ColorPickerContentView::emitColor() {
    if (onChange_)
        onChange_(model_.reportedColor());
}

// Return and Enter are separate key codes, for the main keyboard and the keypad.
void ColorPickerContentView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onCancel_)
            onCancel_();
        // Leaving without the base call keeps the event accepted, so it does not travel on to the
        // parent, even when no callback is set.
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onOK_)
            onOK_();
        return;
    }
    // The base class ignores keys it has no use for, which lets them pass to the parent widget.
    QWidget::keyPressEvent(event);
}

}  // namespace velvik
