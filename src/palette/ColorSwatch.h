#pragma once

#include <QColor>
#include <QWidget>

namespace velvik {

// A 30 x 30 colour swatch of the palette: the colour inside a black 1-pixel edge with a white
// 1-pixel line just inside it. A click (press and release over it) emits clicked.
class ColorSwatch : public QWidget {
    Q_OBJECT

public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor color_{Qt::black};
    bool pressed_ = false;
};

}  // namespace velvik
