/*
 * Paints two stacked colour halves with captions and a translucent grey frame. setColors stores
 * both colours and requests a repaint; paintEvent later reads the stored values. The fills come
 * first, then the captions and the frame, since each step draws over the one before.
 */
#include "palette/ColorPreview.h"

#include <QPainter>

#include "palette/PaletteStyle.h"

namespace velvik {
namespace {

// White text with a thin black halo, legible on any colour.
void drawCaption(QPainter& painter, const QRectF& box, Qt::Alignment alignment,
                 const QString& text) {
    painter.setPen(QColor(0, 0, 0, 150));
    // Four copies shifted by one pixel build the halo. The white text has to follow them, or the
    // dark copies would cover it.
    for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawText(box.translated(offset), alignment, text);
    painter.setPen(Qt::white);
    painter.drawText(box, alignment, text);
}

}  // namespace

ColorPreview::ColorPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(60, 60);
}

void ColorPreview::setColors(const QColor& newColor, const QColor& originalColor) {
    if (newColor == newColor_ && originalColor == originalColor_)
        return;
    newColor_ = newColor;
    originalColor_ = originalColor;
    update();
}

void ColorPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF upper(0, 0, width(), height() / 2.0);
    const QRectF lower(0, height() / 2.0, width(), height() / 2.0);
    painter.fillRect(upper, newColor_);
    painter.fillRect(lower, originalColor_);

    painter.setFont(PaletteStyle::systemFont(9));
    drawCaption(painter, upper.adjusted(2, 2, -2, -2), Qt::AlignTop | Qt::AlignLeft,
                QStringLiteral("new"));
    drawCaption(painter, lower.adjusted(2, 2, -2, -2), Qt::AlignBottom | Qt::AlignLeft,
                QStringLiteral("current"));

    // A 1-pixel border inside the frame.
    painter.setPen(QPen(QColor(128, 128, 128, 128), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the pen on whole pixels: at width 60 the vertical lines lie at
    // 0.5 and 59.5, filling columns 0 and 59.
    painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

}  // namespace velvik
