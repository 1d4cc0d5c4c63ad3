/*
 * Builds the image size form, couples its two fields while the lock is on, and resamples the
 * document on OK. A typed edit goes through syncAspectRatio(), which scales the new side by the
 * size the dialog opened with and writes the other field. aspectLocked_ mirrors the lock button
 * and is refreshed on its click. apply() parses both texts afresh, so it accepts whatever the
 * fields hold, in proportion or not.
 */
#include "app/dialogs/ImageSizeDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cmath>
#include <optional>

#include "app/dialogs/CanvasDimensions.h"
#include "app/dialogs/LockIcon.h"
#include "app/dialogs/ResizeFailureAlert.h"
#include "app/dialogs/StrictInteger.h"
#include "commands/CanvasSizeCommands.h"
#include "engine/Document.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// value x numerator / denominator in doubles (the product first), rounded half away from zero
// and raised to at least 1; none when the result is not a finite value that fits 64 bits.
std::optional<std::int64_t> proportionalSide(std::int64_t value, std::int64_t numerator,
                                             std::int64_t denominator) {
    // The product is taken in doubles because two 64-bit factors could overflow an integer
    // product. For a document opened at 1920 x 1080, a width of 1000 gives 1000 x 1080 / 1920 =
    // 562.5, which rounds to 563.
    const double exact = static_cast<double>(value) * static_cast<double>(numerator) /
                         static_cast<double>(denominator);
    const double rounded = std::round(exact);
    // 2^63 is the first double beyond the 64-bit range; NaN fails the comparison too.
    if (!(rounded < 9223372036854775808.0))
        return std::nullopt;
    // A very flat image could otherwise scale to nothing: at 4000 x 100, a width of 10 gives a
    // height of 0.25, which rounds to 0 and is raised to 1.
    if (rounded < 1)
        return 1;
    // The cast is defined only for values that fit the target type; the two tests above leave just
    // 1 up to below 2^63.
    return static_cast<std::int64_t>(rounded);
}

// Room for the labels in the application's font.
int imageSizeControlShift() {
    // One shift serves the whole column of controls starting at 60, so the widest of the three
    // labels decides it.
    return labelColumnShift(
        {QStringLiteral("Width:"), QStringLiteral("Height:"), QStringLiteral("Resample:")}, 0, 60);
}

void setLockAppearance(QToolButton& button, bool locked) {
    button.setIcon(lockIcon(locked));
    button.setAccessibleName(locked ? QStringLiteral("Lock aspect ratio")
                                    : QStringLiteral("Unlock aspect ratio"));
}

}  // namespace

ImageSizeDialog::ImageSizeDialog(Document& document, QWidget* parent)
    : AlertDialog(
          QStringLiteral("Image Size"), QStringLiteral("Resize the image and all layer content."),
          QSize(280 + imageSizeControlShift(), 130), QStringLiteral("OK"), QStringLiteral("Cancel"), parent),
      document_(document),
      originalWidth_(document.canvasWidth()),
      originalHeight_(document.canvasHeight()) {
    // The accessory area was widened by this same amount, so every control right of the labels has
    // to move by it too.
    const int shift = imageSizeControlShift();
    addLabel(QStringLiteral("Width:"), 0, 100, 50 + shift, 20);
    widthField_ = new QLineEdit(integerText(originalWidth_));
    place(widthField_, 60 + shift, 98, 80, 24);
    addLabel(QStringLiteral("px"), 145 + shift, 100, 25, 20);

    lockButton_ = new QToolButton;
    lockButton_->setCheckable(true);
    // Has to agree with aspectLocked_, which starts as true. setChecked() emits no clicked signal,
    // so a difference would last until the user's first click.
    lockButton_->setChecked(true);
    lockButton_->setAutoRaise(true);
    lockButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    lockButton_->setIconSize(QSize(16, 20));
    setLockAppearance(*lockButton_, true);
    place(lockButton_, 180 + shift, 84, 30, 50);
    connect(lockButton_, &QToolButton::clicked, this, [this] { updateLockButton(); });

    addLabel(QStringLiteral("Height:"), 0, 70, 50 + shift, 20);
    heightField_ = new QLineEdit(integerText(originalHeight_));
    place(heightField_, 60 + shift, 68, 80, 24);
    addLabel(QStringLiteral("px"), 145 + shift, 70, 25, 20);

    addLabel(QStringLiteral("Resample:"), 0, 35, 60 + shift, 20);
    resamplePopup_ = new QComboBox;
    // The order is a contract with apply(), which casts the chosen index to gpu::ResampleMethod.
    // Moving or inserting an entry would change which method a name selects.
    resamplePopup_->addItems({QStringLiteral("Bicubic"), QStringLiteral("Bilinear"),
                              QStringLiteral("Nearest Neighbor")});
    resamplePopup_->setCurrentIndex(0);
    place(resamplePopup_, 60 + shift, 31, 160, 26);

    QLabel* current =
        addLabel(QStringLiteral("Current: ") + canvasSizeText(originalWidth_, originalHeight_), 0,
                 5, 280, 16);
    current->setForegroundRole(QPalette::PlaceholderText);
    QFont small = current->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    current->setFont(small);

    // textEdited comes from the user's typing only, so a field set here does not echo back.
    connect(widthField_, &QLineEdit::textEdited, this, [this] { syncAspectRatio(widthField_); });
    connect(heightField_, &QLineEdit::textEdited, this, [this] { syncAspectRatio(heightField_); });

    setInitialField(widthField_);
}

bool ImageSizeDialog::run(Document& document, const gpu::GpuContext& context, Prompter& prompter,
                          QWidget* parent) {
    return runThenApply<ImageSizeDialog>(document, context, prompter, parent);
}

void ImageSizeDialog::updateLockButton() {
    // The button has already toggled when its click arrives, so its state is copied, not inverted.
    aspectLocked_ = lockButton_->isChecked();
    setLockAppearance(*lockButton_, aspectLocked_);
}

void ImageSizeDialog::syncAspectRatio(QLineEdit* changedField) {
    if (!aspectLocked_)
        return;
    const bool widthChanged = changedField == widthField_;
    // A pointer to neither field is ignored, as there would be no other side to compute.
    if (!widthChanged && changedField != heightField_)
        return;
    const std::optional<std::int64_t> value = parseStrictInteger(changedField->text());
    // Half-typed text is normal here, so there is no alert; the other field keeps its value until
    // the text reads as a positive number again.
    if (!value || *value < 1)
        return;
    // Scaling from the opening size, not from the other field, keeps rounding errors from building
    // up keystroke by keystroke. Opened at 800 x 600, typing 4, 40, 400 as the width gives heights
    // of 3, 30, 300.
    const std::optional<std::int64_t> other =
        widthChanged ? proportionalSide(*value, originalHeight_, originalWidth_)
                     : proportionalSide(*value, originalWidth_, originalHeight_);
    if (!other)
        return;
    (widthChanged ? heightField_ : widthField_)->setText(integerText(*other));
}

bool ImageSizeDialog::apply(const gpu::GpuContext& context, Prompter& prompter) {
    const std::optional<std::int64_t> width = parseStrictInteger(widthField_->text());
    // The height is not parsed when the width did not read, as the same alert answers either
    // failure.
    const std::optional<std::int64_t> height =
        width ? parseStrictInteger(heightField_->text()) : std::nullopt;
    if (!width || !height || !isValidCanvasSide(*width) || !isValidCanvasSide(*height)) {
        showInvalidDimensionsAlert(prompter);
        return false;
    }
    // Picking another method at an unchanged size does not resample.
    if (*width == document_.canvasWidth() && *height == document_.canvasHeight())
        return false;

    // Relies on the popup's entries being in the enumeration's order.
    const auto method = static_cast<gpu::ResampleMethod>(resamplePopup_->currentIndex());
    QString failure;
    if (!resizeImage(document_, *width, *height, method, context, &failure)) {
        showResizeFailureAlert(prompter, QStringLiteral("Image Size"), failure);
        return false;
    }
    return true;
}

}  // namespace velvik
