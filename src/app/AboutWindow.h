#pragma once

#include <QIcon>
#include <QWidget>

class QToolButton;

namespace velvik {

// The About window: the application's icon, "Velvik" and "Version 0.1", 300 points wide, not
// resizable. There is one; presenting it again brings it forward. It has no title bar: a
// close button in its top-left corner, Escape or Ctrl+W close it, and it is moved by dragging
// its background.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the one About window (made on first use, owned by parent's window).
    static AboutWindow* present(QWidget* parent);

    QToolButton* closeButton() const { return closeButton_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit AboutWindow(QWidget* parent);

    QToolButton* closeButton_;
};

// Velvik's own icon, built into the program (the one installed for the desktop).
QIcon applicationIcon();

}  // namespace velvik
