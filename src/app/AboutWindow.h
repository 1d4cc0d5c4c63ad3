#pragma once

#include <QWidget>

namespace velvik {

// The About window: the application's icon, "Velvik" and "Version 0.1", 300 points wide, not
// resizable. There is one; presenting it again brings it forward.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the one About window (made on first use, owned by parent's window).
    static AboutWindow* present(QWidget* parent);

private:
    explicit AboutWindow(QWidget* parent);
};

}  // namespace velvik
