#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velvik {

// Stands in for a pane that is not built yet: the pane's size and background, and a dimmed
// caption, so the window keeps its real proportions.
class PanePlaceholder : public QWidget {
    Q_OBJECT

public:
    // A side of 0 leaves that direction free to stretch.
    PanePlaceholder(const QString& caption, int fixedWidth, int fixedHeight, QWidget* parent);

    void setCaption(const QString& caption);

private:
    QLabel* caption_;
};

}  // namespace velvik
