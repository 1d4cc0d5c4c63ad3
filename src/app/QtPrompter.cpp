#include "app/QtPrompter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/ExportFileDialog.h"

namespace velvik {
namespace {

QWidget* dialogParent() {
    return QApplication::activeWindow();
}

// The files named in the open panel's name field, in the order typed: one name, or several
// each in double quotes ("a.png" "b.gif"), relative ones taken in the panel's folder. The
// panel itself gives only the names its file list shows once one of them is listed, so a
// name its filter hides would be lost without a word.
QStringList typedPaths(const QFileDialog& panel) {
    const auto* field = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field || field->text().isEmpty())
        return {};
    const QString text = field->text();
    QStringList names;
    if (!text.contains(QLatin1Char('"'))) {
        names << text;
    } else {
        // Every second part lies between quotes; the others are the blanks between names.
        const QStringList parts = text.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < parts.size(); i += 2)
            names << parts[i];
    }
    const QDir folder = panel.directory();
    QStringList paths;
    for (QString name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
            name.replace(0, 1, QDir::homePath());
        paths << QDir::cleanPath(folder.absoluteFilePath(name));
    }
    return paths;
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
    // Every name the user chose is opened or reported, whether the filter lists it or not.
    const QStringList typed = typedPaths(panel);
    return typed.isEmpty() ? panel.selectedFiles() : typed;
}

std::optional<QString> QtPrompter::runSavePanel(const QString& folder,
                                                const QString& proposedFileName) {
    QFileDialog panel(dialogParent(), QStringLiteral("Save"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("Velvik document (*.quelm)"));
    panel.setDefaultSuffix(QStringLiteral("quelm"));
    panel.setDirectory(folder);
    panel.selectFile(proposedFileName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

std::optional<Prompter::ExportChoice> QtPrompter::runExportPanel(const QString& folder,
                                                                 const QString& baseName) {
    ExportFileDialog panel(folder, baseName, dialogParent());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return ExportChoice{panel.selectedFiles().constFirst(), panel.formatIndex()};
}

}  // namespace velvik
