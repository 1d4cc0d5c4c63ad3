#include "palette/CommitLineEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace velvik {

CommitLineEdit::CommitLineEdit(QWidget* parent) : QLineEdit(parent) {}

void CommitLineEdit::refresh() {
    if (!hasFocus() || !isModified())
        showValue();
}

void CommitLineEdit::commitTyped() {
    if (isModified() && commit_)
        commit_(text());
    showValue();
}

void CommitLineEdit::showValue() {
    if (displayText_)
        setText(displayText_());  // also clears isModified()
}

void CommitLineEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitTyped();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CommitLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The box's own context menu takes the focus for a moment, and another window being
    // activated (or this one hidden by Cancel) is not the user leaving the box.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        commitTyped();
}

}  // namespace velvik
