#include "palette/CommitLineEdit.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "palette/PaletteStyle.h"

namespace velvik {

CommitLineEdit::CommitLineEdit(QWidget* parent) : QLineEdit(parent) {}

QHBoxLayout* CommitLineEdit::layOutWithLabel(QWidget* owner, const QString& label,
                                             const QFont& labelFont, int entryWidth) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* title = new QLabel(label, owner);
    title->setFont(labelFont);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->setFixedWidth(14);
    layout->addWidget(title);
    setFont(PaletteStyle::monospacedFont(11));
    setFixedWidth(entryWidth);
    layout->addWidget(this);
    return layout;
}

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
