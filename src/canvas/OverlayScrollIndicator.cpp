/*
 * Draws a scroll knob and turns drags on it into a value from 0 to 1. The size, proportion and
 * value feed knobRect(), which both the mask and the painting use, so a change to one of them must
 * refresh the mask as well. A press records an anchor, moves are measured from it, and release
 * ends the drag.
 */
#include "canvas/OverlayScrollIndicator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace velvik {

OverlayScrollIndicator::OverlayScrollIndicator(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), horizontal_(orientation == Qt::Horizontal) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    updateKnobMask();
}

void OverlayScrollIndicator::setKnobProportion(double proportion) {
    knobProportion_ = proportion;
    updateKnobMask();
    update();
}

void OverlayScrollIndicator::setValue(double value) {
    value_ = value;
    updateKnobMask();
    update();
}

// The value places the knob within the length it leaves free: at width 200, proportion 0.25 and
// value 0.5, the knob is 50 long and starts at 0.5 * 150 = 75.
QRectF OverlayScrollIndicator::knobRect() const {
    const double w = width();
    const double h = height();
    if (horizontal_) {
        const double length = std::max(w * knobProportion_, kMinimumKnobLength);
        return {value_ * (w - length), 0, length, h};
    }
    const double length = std::max(h * knobProportion_, kMinimumKnobLength);
    return {0, value_ * (h - length), w, length};
}

void OverlayScrollIndicator::updateKnobMask() {
    // Rounds outwards to whole pixels, so a fractional knob edge is not clipped.
    setMask(QRegion(knobRect().toAlignedRect()));
}

void OverlayScrollIndicator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateKnobMask();
}

void OverlayScrollIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    QPainterPath knob;
    knob.addRoundedRect(knobRect(), radius, radius);
    QColor white(Qt::white);
    white.setAlphaF(hovered_ || dragging_ ? 0.6f : 0.45f);
    painter.fillPath(knob, white);
}

void OverlayScrollIndicator::mousePressEvent(QMouseEvent* event) {
    dragging_ = true;
    dragStartValue_ = value_;
    dragStartPosition_ = horizontal_ ? event->position().x() : event->position().y();
    update();
}

void OverlayScrollIndicator::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    const double track = horizontal_ ? width() : height();
    const double knob = track * knobProportion_;
    // Must match the free length in knobRect() for the knob to keep pace with the pointer: with
    // 150 free, a 30 pixel drag adds 0.2.
    const double travel = knob >= kMinimumKnobLength ? track - knob : track - kMinimumKnobLength;
    if (travel <= 0)
        return;
    const double position = horizontal_ ? event->position().x() : event->position().y();
    // y grows downwards here, so on both axes a move towards the far end raises the value.
    const double value =
        std::clamp(dragStartValue_ + (position - dragStartPosition_) / travel, 0.0, 1.0);
    // setValue() does not call the callback, so only drags report a value.
    setValue(value);
    if (onValueChanged_)
        onValueChanged_(value);
}

void OverlayScrollIndicator::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    update();
}

void OverlayScrollIndicator::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void OverlayScrollIndicator::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace velvik
