/*
 * Paints a bevelled frame as one path for three sides, then the bottom band over it, restoring the
 * caller's painter state afterwards.
 */
#include "palette/InsetBorder.h"

#include <QPainter>
#include <QPainterPath>

namespace velvik {

void InsetBorder::paint(QPainter& painter, const QRectF& rect) const {
    const double t = width;
    QPainterPath top;
    // The bands overlap in the top corners, which the default odd-even rule would leave unfilled.
    top.setFillRule(Qt::WindingFill);
    top.addRect(QRectF(rect.left(), rect.top(), t, rect.height()));
    top.addRect(QRectF(rect.left(), rect.top(), rect.width(), t));
    top.addRect(QRectF(rect.right() - t, rect.top(), t, rect.height()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(top, topColor);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - t, rect.width(), t), bottomColor);
    painter.restore();
}

}  // namespace velvik
