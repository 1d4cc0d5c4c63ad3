/*
 * Builds the New Document form and turns what was typed into a document. run() shows it modally
 * and, once it is accepted, createDocument() reads the fields while the dialog object is still
 * alive. Both sides are checked before Document::create is called, so a null from it is reported
 * as lack of memory and not as bad input. Each failure shows one message and returns null, and the
 * dialog is not shown again.
 */
#include "app/dialogs/NewDocumentDialog.h"

#include <QComboBox>
#include <QLineEdit>

#include "app/Prompter.h"
#include "app/dialogs/CanvasDimensions.h"
#include "app/dialogs/StrictInteger.h"
#include "engine/ColorModeNames.h"
#include "engine/Document.h"

namespace velvik {
namespace {

constexpr ColorMode kDefaultColorMode = ColorMode::rgb8;

// Room for the labels in the application's font.
int newDocumentControlShift() {
    return labelColumnShift(
        {QStringLiteral("Width:"), QStringLiteral("Height:"), QStringLiteral("Color Mode:")}, 0,
        70);
}

QLineEdit* makeSizeField(const QString& value) {
    // The default is the placeholder too, so a cleared field still shows it; the text is then
    // empty, and readSide() gives none instead of taking the default.
    auto* field = new QLineEdit(value);
    field->setPlaceholderText(value);
    return field;
}

// A side read from a field: a whole number in 1...16384, or none.
std::optional<std::int64_t> readSide(const QLineEdit& field) {
    // Syntax and range are separate tests: "12.5" does not parse, "16385" parses but is too large
    // a side; both give none.
    const std::optional<std::int64_t> side = parseStrictInteger(field.text());
    if (!side || !isValidCanvasSide(*side))
        return std::nullopt;
    return side;
}

}  // namespace

NewDocumentDialog::NewDocumentDialog(QWidget* parent)
    : AlertDialog(QStringLiteral("New Document"),
                  QStringLiteral("Enter the dimensions and color mode for the new document."),
                  QSize(280 + newDocumentControlShift(), 100), QStringLiteral("Create"),
                  QStringLiteral("Cancel"), parent) {
    widthField_ = makeSizeField(QStringLiteral("1024"));
    heightField_ = makeSizeField(QStringLiteral("768"));
    colorModePopup_ = new QComboBox;
    for (ColorMode mode : kAllColorModes)
        colorModePopup_->addItem(colorModeDisplayName(mode));
    // The raw value serves as the item index, which holds only while kAllColorModes lists the
    // modes in raw-value order from 0; createDocument() turns the index back into a mode on the
    // same terms.
    colorModePopup_->setCurrentIndex(rawValue(kDefaultColorMode));

    // The same shift widened the dialog in the base initializer, so the controls move right
    // without running out of room: the popup ends at 220 + shift of 280 + shift.
    const int shift = newDocumentControlShift();
    addLabel(QStringLiteral("Width:"), 0, 70, 60 + shift, 20);
    place(widthField_, 70 + shift, 68, 80, 24);
    addLabel(QStringLiteral("px"), 155 + shift, 70, 25, 20);
    addLabel(QStringLiteral("Height:"), 0, 40, 60 + shift, 20);
    place(heightField_, 70 + shift, 38, 80, 24);
    addLabel(QStringLiteral("px"), 155 + shift, 40, 25, 20);
    addLabel(QStringLiteral("Color Mode:"), 0, 10, 70 + shift, 20);
    place(colorModePopup_, 70 + shift, 6, 150, 26);

    setInitialField(widthField_);
}

std::shared_ptr<Document> NewDocumentDialog::run(const gpu::GpuContext& context, Prompter& prompter,
                                                 QWidget* parent) {
    NewDocumentDialog dialog(parent);
    if (!dialog.runModal())
        return nullptr;
    return dialog.createDocument(context, prompter);
}

std::shared_ptr<Document> NewDocumentDialog::createDocument(const gpu::GpuContext& context,
                                                            Prompter& prompter) {
    const std::optional<std::int64_t> width = readSide(*widthField_);
    if (!width) {
        showInvalidDimensionsAlert(prompter);
        return nullptr;
    }
    const std::optional<std::int64_t> height = readSide(*heightField_);
    if (!height) {
        showInvalidDimensionsAlert(prompter);
        return nullptr;
    }
    // An index that stands for no mode, such as the -1 of a combo box without a selection, falls
    // back to the default.
    const ColorMode mode =
        colorModeFromRaw(colorModePopup_->currentIndex()).value_or(kDefaultColorMode);

    QString failure;
    std::shared_ptr<Document> document =
        Document::create(QStringLiteral("Untitled"), *width, *height, mode, context, &failure);
    if (!document) {
        // The sides are within the limits, so the device refused the memory.
        prompter.showWarning(QStringLiteral("Failed to Create Document"),
                             QStringLiteral("There is not enough memory for a document of ") +
                                 canvasSizeText(*width, *height) + QStringLiteral(" in ") +
                                 colorModeDisplayName(mode) + QStringLiteral("."));
    }
    return document;
}

}  // namespace velvik
