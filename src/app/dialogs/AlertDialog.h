#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

#include <initializer_list>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velvik {

// The frame of the size dialogs: an information icon, a bold message, an informative line, an
// accessory area of fixed size holding the dialog's own controls, and two buttons. The first
// button accepts (it is the default, answering Return), the second rejects (and so does
// Escape). Modal for the whole application while it runs.
//
// Controls are placed in the accessory area by frames whose y grows upwards from its bottom
// edge, the way the dialogs' layouts are written down.
class AlertDialog : public QDialog {
    Q_OBJECT

public:
    AlertDialog(const QString& messageText, const QString& informativeText, QSize accessorySize,
                const QString& acceptTitle, const QString& rejectTitle, QWidget* parent = nullptr);

    QWidget* accessory() const { return accessory_; }
    QPushButton* acceptButton() const { return acceptButton_; }
    QPushButton* rejectButton() const { return rejectButton_; }

    // Makes child a child of the accessory area with its frame at (x, y) from the area's
    // bottom-left corner, width x height.
    void place(QWidget* child, int x, int y, int width, int height);
    // A non-editable label placed like place() does, its text vertically centred.
    QLabel* addLabel(const QString& text, int x, int y, int width, int height);

    // The field typing starts in when the dialog opens, its text selected so that typing
    // replaces it.
    void setInitialField(QLineEdit* field);

    // Runs modally; true when the accept button (or Return) answered.
    bool runModal();

    // The flow of a dialog that edits a document: a new Dialog over it runs modally and, when
    // accepted, its apply(context, prompter) gives the result.
    template <class Dialog, class Document, class Context, class Prompter>
    static bool runThenApply(Document& document, const Context& context, Prompter& prompter,
                             QWidget* parent) {
        Dialog dialog(document, parent);
        return dialog.runModal() && dialog.apply(context, prompter);
    }

private:
    QWidget* accessory_;
    QPushButton* acceptButton_;
    QPushButton* rejectButton_;
};

// How far the controls beside a column of labels must move right so that the widest label,
// starting at labelX in the application font (bold when asked), still ends a small gap before
// controlX. The layouts are written for a narrower system font; 0 when they fit.
int labelColumnShift(std::initializer_list<QString> labels, int labelX, int controlX,
                     bool bold = false);

}  // namespace velvik
