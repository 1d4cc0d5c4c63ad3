/*
 * Draws a framed colour square and turns a left press followed by a left release inside it into
 * one clicked signal. pressed_ carries the press over to the release.
 */
#include "palette/ColorSwatch.h"

#include <QMouseEvent>
#include <QPainter>

namespace velvik {

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
}

void ColorSwatch::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect square = rect();
    painter.fillRect(square, color_);
    // Frames of whole pixels: the black edge, and the white line one pixel inside it.
    const auto frame = [&painter](const QRect& box, const QColor& color) {
        painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), color);
        // QRect::bottom() is top + height - 1, so for 30 rows this is row 29, the last one inside
        // the box; right() works alike.
        painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), color);
        painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), color);
        painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), color);
    };
    frame(square.adjusted(1, 1, -1, -1), Qt::white);
    frame(square, Qt::black);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the square, or with another button, emits nothing yet still ends the
    // press.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        Q_EMIT clicked();
}

}  // namespace velvik
