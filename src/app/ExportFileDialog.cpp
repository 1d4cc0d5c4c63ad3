/*
 * Extends Qt's own save dialog with a format pop-up whose index selects an entry of
 * exportFormats(). Every change of the pop-up goes through formatChanged, which sets the filter,
 * default suffix and proposed name together. accept corrects the typed name before handing over to
 * QFileDialog.
 */
#include "app/ExportFileDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/ExportFormats.h"

namespace velvik {

ExportFileDialog::ExportFileDialog(const QString& folder, const QString& baseName, QWidget* parent)
    : QFileDialog(parent), baseName_(baseName), formatPopUp_(new QComboBox(this)) {
    // The added row and the search for the name field both need the widgets of Qt's dialog, which
    // a native dialog does not offer.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(QStringLiteral("Export Image"));
    if (!folder.isEmpty())
        setDirectory(folder);
    for (const ExportFormat& format : exportFormats())
        formatPopUp_->addItem(format.label);

    // Qt's own dialog lays itself out in a grid; the pop-up goes in a row of its own below.
    auto* accessory = new QWidget(this);
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("Format:"), accessory));
    row->addWidget(formatPopUp_);
    row->addStretch();
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());

    // Connected after the pop-up is filled, so adding the first entry does not trigger the slot;
    // the call below applies the first format once everything is in place.
    connect(formatPopUp_, &QComboBox::currentIndexChanged, this, &ExportFileDialog::formatChanged);
    formatChanged(0);
}

int ExportFileDialog::formatIndex() const {
    return formatPopUp_->currentIndex();
}

QString ExportFileDialog::fileNameText() const {
    const QLineEdit* field = fileNameField();
    return field ? field->text() : QString();
}

QLineEdit* ExportFileDialog::fileNameField() const {
    // This is the object name Qt gives the name field inside its dialog. The result is null if no
    // such child exists, so callers check it.
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void ExportFileDialog::accept() {
    QLineEdit* field = fileNameField();
    const int index = formatIndex();
    // A name that leads into a folder is left for the dialog to open.
    if (field && !field->text().isEmpty() && index >= 0 &&
        index < static_cast<int>(exportFormats().size()) &&
        !QFileInfo(directory().absoluteFilePath(field->text())).isDir()) {
        // With JPEG chosen, a typed "photo" becomes "photo.jpg" in the field, where the base class
        // then reads it.
        const QString agreeing =
            pathForExportFormat(field->text(), exportFormats()[static_cast<std::size_t>(index)]);
        if (agreeing != field->text())
            field->setText(agreeing);
    }
    QFileDialog::accept();
}

void ExportFileDialog::formatChanged(int index) {
    // A combo box reports -1 when nothing is selected, which must not be used as an array index.
    if (index < 0 || index >= static_cast<int>(exportFormats().size()))
        return;
    const ExportFormat& format = exportFormats()[static_cast<std::size_t>(index)];
    setNameFilter(format.nameFilter);
    setDefaultSuffix(format.extension);
    selectFile(baseName_ + QLatin1Char('.') + format.extension);
}

}  // namespace velvik
