#pragma once

#include <QWidget>

namespace velvik {

// The small black corner triangle that marks a palette cell holding several tools: a right
// triangle of 7 x 7 with its right angle at the bottom right, inside 1 pixel of space on every
// side (9 x 9 in all). Mouse events pass through it to the button below.
class VariantTriangle : public QWidget {
    Q_OBJECT

public:
    explicit VariantTriangle(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velvik
