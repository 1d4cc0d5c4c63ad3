#pragma once

#include <QFileDialog>
#include <QString>

class QComboBox;
class QLineEdit;

namespace velvik {

// The export panel: a save dialog carrying a "Format:" pop-up of exportFormats(). Choosing a
// format limits the listed files to it and resets the name field to the document's name with
// the format's extension (a name typed meanwhile is replaced). Starts on the first format.
// On Save a typed name is made to agree with the chosen format (see pathForExportFormat)
// before the dialog asks whether it replaces a file, so the question names the file written.
class ExportFileDialog : public QFileDialog {
    Q_OBJECT

public:
    // Shows folder (the dialog's own choice when empty).
    ExportFileDialog(const QString& folder, const QString& baseName, QWidget* parent = nullptr);

    QComboBox* formatPopUp() const { return formatPopUp_; }
    int formatIndex() const;
    // The text of the name field.
    QString fileNameText() const;

protected:
    void accept() override;

private:
    void formatChanged(int index);
    QLineEdit* fileNameField() const;

    QString baseName_;
    QComboBox* formatPopUp_;
};

}  // namespace velvik
