/*
 * Builds the canvas size form, keeps its two fields and its anchor grid consistent while the
 * dialog runs, and turns them into one resize on OK. The fields' text is the only record of the
 * entered sizes: it is parsed when the Relative box is clicked and again in apply(), each time
 * against the document's current canvas size. The anchor lives in anchorX_ and anchorY_, from
 * which the buttons are redrawn. run() shows the dialog first and calls apply() only once it was
 * accepted.
 */
#include "app/dialogs/CanvasSizeDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/dialogs/AnchorGrid.h"
#include "app/dialogs/CanvasDimensions.h"
#include "app/dialogs/ResizeFailureAlert.h"
#include "app/dialogs/StrictInteger.h"
#include "commands/CanvasSizeCommands.h"
#include "engine/Document.h"

namespace velvik {
namespace {

constexpr int kAnchorCellSide = 24;
// Frame positions grow upwards, so row 0, the top one, has the largest y. Origins are 26 apart,
// which leaves 2 pixels between cells of side 24.
constexpr int kAnchorRowY[3] = {66, 40, 14};
constexpr int kAnchorColumnX[3] = {70, 96, 122};

QLabel* makeBold(QLabel* label) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Room for the labels in the application's font: the size labels start at 10, the bold
// "Anchor:" at 0.
int canvasSizeControlShift() {
    // Both groups of labels stand beside controls that start at 70, so the larger of the two
    // shifts serves them all.
    return std::max(labelColumnShift({QStringLiteral("Width:"), QStringLiteral("Height:")}, 10, 70),
                    labelColumnShift({QStringLiteral("Anchor:")}, 0, 70, /*bold=*/true));
}

// The field's value in the other form: relative = value - side, absolute = side + value.
QString convertedField(const QString& text, std::int64_t side, bool toRelative) {
    const std::optional<std::int64_t> value = parseStrictInteger(text);
    std::optional<std::int64_t> converted;
    if (value)
        converted = toRelative ? checkedSubtract(*value, side) : checkedAdd(side, *value);
    // Both fallbacks stand for the size the canvas has now. With a side of 800, a typed 1000
    // becomes 200 and turns back into 1000.
    return integerText(converted.value_or(toRelative ? 0 : side));
}

// The new side from a field: its value, or the current side plus it in relative mode; none
// when the text does not read or the sum overflows.
std::optional<std::int64_t> newSide(const QString& text, std::int64_t side, bool relative) {
    const std::optional<std::int64_t> value = parseStrictInteger(text);
    // The result is not yet checked against the allowed range; apply() does that. In relative
    // mode, -100 on a side of 800 gives 700.
    if (!value || !relative)
        return value;
    return checkedAdd(side, *value);
}

}  // namespace

CanvasSizeDialog::CanvasSizeDialog(Document& document, QWidget* parent)
    : AlertDialog(QStringLiteral("Canvas Size"), QStringLiteral("Enter the new canvas dimensions."),
                  QSize(280 + canvasSizeControlShift(), 230), QStringLiteral("OK"), QStringLiteral("Cancel"),
                  parent),
      document_(document) {
    const std::int64_t width = document.canvasWidth();
    const std::int64_t height = document.canvasHeight();

    // Has to be the same shift that widened the accessory area in the base class call, or the
    // right-hand controls would not fit its width.
    const int shift = canvasSizeControlShift();
    auto* currentSize = new QGroupBox(QStringLiteral("Current Size"));
    auto* currentLayout = new QVBoxLayout(currentSize);
    currentLayout->setContentsMargins(10, 2, 10, 2);
    currentLayout->addWidget(new QLabel(canvasSizeText(width, height)));
    place(currentSize, 0, 180, 280 + shift, 50);

    makeBold(addLabel(QStringLiteral("New Size:"), 0, 155, 80, 20));
    addLabel(QStringLiteral("Width:"), 10, 128, 50 + shift, 20);
    widthField_ = new QLineEdit(integerText(width));
    place(widthField_, 70 + shift, 126, 80, 24);
    addLabel(QStringLiteral("px"), 155 + shift, 128, 25, 20);
    addLabel(QStringLiteral("Height:"), 10, 98, 50 + shift, 20);
    heightField_ = new QLineEdit(integerText(height));
    place(heightField_, 70 + shift, 96, 80, 24);
    addLabel(QStringLiteral("px"), 155 + shift, 98, 25, 20);

    relativeCheckbox_ = new QCheckBox(QStringLiteral("Relative"));
    place(relativeCheckbox_, 190 + shift, 110, 85, 20);
    connect(relativeCheckbox_, &QCheckBox::clicked, this, [this] { relativeChanged(); });

    makeBold(addLabel(QStringLiteral("Anchor:"), 0, 68, 60 + shift, 20));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            auto* button = new QToolButton;
            button->setCheckable(true);
            // Cells take the focus by Tab but not by a click, so choosing an anchor with the mouse
            // leaves the focus in the field being edited.
            button->setFocusPolicy(Qt::TabFocus);
            // Captured by value, since the loop variables are gone when a click comes. Row 2,
            // column 0 gives tag 6, which anchorClicked() reads back as x = -1, y = 1.
            const int tag = row * 3 + column;
            connect(button, &QToolButton::clicked, this, [this, tag] { anchorClicked(tag); });
            place(button, kAnchorColumnX[column] + shift, kAnchorRowY[row], kAnchorCellSide,
                  kAnchorCellSide);
            anchorButtons_[row][column] = button;
        }
    }
    // Uses all nine pointers in anchorButtons_, so it has to follow the loops.
    updateAnchorButtons();

    setInitialField(widthField_);
}

bool CanvasSizeDialog::run(Document& document, const gpu::GpuContext& context, Prompter& prompter,
                           QWidget* parent) {
    return runThenApply<CanvasSizeDialog>(document, context, prompter, parent);
}

void CanvasSizeDialog::relativeChanged() {
    // The box has already toggled when its click arrives: its state names the form to convert
    // into, while the texts are still in the other one.
    const bool toRelative = relativeCheckbox_->isChecked();
    widthField_->setText(convertedField(widthField_->text(), document_.canvasWidth(), toRelative));
    heightField_->setText(
        convertedField(heightField_->text(), document_.canvasHeight(), toRelative));
}

void CanvasSizeDialog::anchorClicked(int tag) {
    anchorX_ = anchorXOfTag(tag);
    anchorY_ = anchorYOfTag(tag);
    updateAnchorButtons();
}

void CanvasSizeDialog::updateAnchorButtons() {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QToolButton* button = anchorButtons_[row][column];
            button->setText(anchorCellSymbol(row, column, anchorX_, anchorY_));
            // A checkable button flips itself when clicked. Setting every cell here unchecks the
            // previous anchor and keeps the current one checked when it is clicked again.
            button->setChecked(row == anchorY_ + 1 && column == anchorX_ + 1);
        }
    }
}

bool CanvasSizeDialog::apply(const gpu::GpuContext& context, Prompter& prompter) {
    const bool relative = relativeCheckbox_->isChecked();
    const std::optional<std::int64_t> width =
        newSide(widthField_->text(), document_.canvasWidth(), relative);
    const std::optional<std::int64_t> height =
        width ? newSide(heightField_->text(), document_.canvasHeight(), relative) : std::nullopt;
    // The range applies to the final side, after a relative change was added: -800 on a side of
    // 800 gives 0 and is refused.
    if (!width || !height || !isValidCanvasSide(*width) || !isValidCanvasSide(*height)) {
        showInvalidDimensionsAlert(prompter);
        return false;
    }
    // Choosing another anchor alone is no change, so no resize is started for it.
    if (*width == document_.canvasWidth() && *height == document_.canvasHeight())
        return false;

    QString failure;
    if (!resizeCanvas(document_, *width, *height, anchorX_, anchorY_, context, &failure)) {
        showResizeFailureAlert(prompter, QStringLiteral("Canvas Size"), failure);
        return false;
    }
    return true;
}

}  // namespace velvik
