#pragma once

#include <QLineEdit>

#include <functional>

class QHBoxLayout;

namespace velvik {

// An entry box whose text is taken into the model at once when the user presses Return (or
// Enter) or moves the focus away, as a numeric field of a colour panel does.
//
// Only text the user typed is committed: when the box still holds the text last set by the
// program, leaving it just shows the current value again. So a value changed elsewhere while
// the box had focus (a drag in the square) is not overwritten by the box's older text, and a
// box that has the focus but no typing follows the value like the others.
//
// commit is called with the box's text; afterwards the box shows displayText(). Return is
// accepted here and never reaches the window's default button.
class CommitLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CommitLineEdit(QWidget* parent = nullptr);

    void setCommit(std::function<void(const QString&)> commit) { commit_ = std::move(commit); }
    void setDisplayText(std::function<QString()> displayText) {
        displayText_ = std::move(displayText);
    }

    // Lays out owner as the picker's boxes are: label (right-aligned in 14 pixels), 2 pixels,
    // this box (11-pixel fixed-pitch text, entryWidth wide). Returns the row for more items.
    QHBoxLayout* layOutWithLabel(QWidget* owner, const QString& label, const QFont& labelFont,
                                 int entryWidth);

    // Shows displayText() unless the user has typed into the box and is still in it.
    void refresh();
    // Shows displayText(), dropping any text typed and not committed.
    void reset() { showValue(); }
    // Commits the typed text (when the user typed), then shows displayText().
    void commitTyped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showValue();

    std::function<void(const QString&)> commit_;
    std::function<QString()> displayText_;
};

}  // namespace velvik
