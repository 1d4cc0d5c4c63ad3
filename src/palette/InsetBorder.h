#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace velvik {

// The bevelled frame of the saturation-brightness square and the hue strip: bands of `width`
// along the left, top and right edges of rect in topColor, and along the bottom edge in
// bottomColor, drawn over them, so both bottom corners take the bottom colour. Lies inside rect.
struct InsetBorder {
    QColor topColor{179, 179, 179};
    QColor bottomColor{240, 240, 240};
    double width = 2;

    void paint(QPainter& painter, const QRectF& rect) const;
};

}  // namespace velvik
