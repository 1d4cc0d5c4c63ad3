/*
 * Paints a fixed 9 x 9 overlay, leaving the area around the black triangle unpainted so that the
 * button beneath shows through there.
 */
#include "palette/VariantTriangle.h"

#include <QPainter>

namespace velvik {

VariantTriangle::VariantTriangle(QWidget* parent) : QWidget(parent) {
    setFixedSize(9, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VariantTriangle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygonF{{{8, 1}, {8, 8}, {1, 8}}});
}

}  // namespace velvik
