#include "app/dialogs/LockIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velvik {
namespace {

// One padlock in a 16 x 20 box, drawn at the given device pixel ratio so it stays sharp.
QPixmap lockPixmap(bool locked, qreal ratio) {
    const QSizeF size(16, 20);
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(60, 60, 60);

    // The shackle: an arch over the body whose legs reach into it; open, the arch rises and
    // its right leg stops short of the body.
    const qreal top = locked ? 2 : 0;
    QPainterPath shackle;
    shackle.moveTo(4, 10);
    shackle.lineTo(4, top + 4);
    shackle.arcTo(QRectF(4, top, 8, 8), 180, -180);
    shackle.lineTo(12, locked ? 10 : top + 6);
    painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shackle);

    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(2, 9, 12, 10), 2, 2);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(7, 12.5, 2, 2));
    painter.drawRect(QRectF(7.5, 13.5, 1, 3));
    return pixmap;
}

}  // namespace

QIcon lockIcon(bool locked) {
    QIcon icon;
    icon.addPixmap(lockPixmap(locked, 1));
    icon.addPixmap(lockPixmap(locked, 2));
    return icon;
}

}  // namespace velvik
