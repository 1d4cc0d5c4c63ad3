#include "app/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/ExportFileDialog.h"

namespace velvik {
namespace {

QWidget* dialogParent() {
    return QApplication::activeWindow();
}

}  // namespace

void QtPrompter::showWarning(const QString& title, const QString& text) {
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::Ok, dialogParent());
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setInformativeText(text);
    alert.exec();
}

Prompter::UnsavedChangesAnswer QtPrompter::askToSaveChanges(const QString& documentName) {
    const QString message =
        QStringLiteral("Do you want to save changes to \"%1\"?").arg(documentName);
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Velvik"), message,
                      QMessageBox::NoButton, dialogParent());
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    QPushButton* save = alert.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* dontSave =
        alert.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(save);
    alert.setEscapeButton(cancel);
    alert.exec();
    if (alert.clickedButton() == save)
        return UnsavedChangesAnswer::save;
    if (alert.clickedButton() == dontSave)
        return UnsavedChangesAnswer::dontSave;
    return UnsavedChangesAnswer::cancel;
}

QStringList QtPrompter::runOpenPanel() {
    // Folders may be chosen too (they are handed to the document loader), so the dialog lists
    // both and the user picks with Open.
    QFileDialog panel(dialogParent(), QStringLiteral("Open"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setLabelText(QFileDialog::LookIn,
                       QStringLiteral("Select documents or image files to open"));
    panel.setNameFilters({QStringLiteral("Documents and images (*.quelm *.jpg *.jpeg *.png *.tiff "
                                         "*.tif *.gif *.heic *.heif)"),
                          QStringLiteral("All files (*)")});
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.selectedFiles();
}

std::optional<QString> QtPrompter::runSavePanel(const QString& proposedFileName) {
    QFileDialog panel(dialogParent(), QStringLiteral("Save"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("Velvik document (*.quelm)"));
    panel.setDefaultSuffix(QStringLiteral("quelm"));
    panel.selectFile(proposedFileName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

std::optional<Prompter::ExportChoice> QtPrompter::runExportPanel(const QString& baseName) {
    ExportFileDialog panel(baseName, dialogParent());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return ExportChoice{panel.selectedFiles().constFirst(), panel.formatIndex()};
}

}  // namespace velvik
