/*
 * Draws small icons into a transparent pixmap whose device pixel ratio of 2 lets the drawing code
 * work in points: an 8 point icon has 16 × 16 pixels but coordinates from 0 to 8.
 */
#include "app/DrawnIcons.h"

#include <QPixmap>

namespace velvik {

QIcon drawnIcon(const std::function<void(QPainter&)>& draw, int side) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 140), 1.6, Qt::SolidLine, Qt::RoundCap));
    draw(painter);
    return QIcon(pixmap);
}

QIcon closeCrossIcon() {
    return drawnIcon(
        [](QPainter& p) {
            p.drawLine(QPointF(1, 1), QPointF(7, 7));
            p.drawLine(QPointF(7, 1), QPointF(1, 7));
        },
        8);
}

}  // namespace velvik
