/*
 * Paints the histogram box from three stored values: the bin counts and the two points. The
 * setters store a new value and request a repaint, and paintEvent() derives everything again from
 * those fields and the widget's current size, in the order background, curve, border, markers.
 */
#include "app/dialogs/HistogramView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velvik {
namespace {

// The pixel column of the marker of a point, or -1 when it falls outside the box (a typed
// value beyond 0...255, or NaN).
int markerColumn(float point, int width) {
    const double x = static_cast<double>(point) / 255.0 * width;
    // Negated so that NaN, which fails both comparisons, is rejected as well.
    if (!(x >= 0.0 && x <= width))
        return -1;
    // A point of 255 gives x = width, one past the last column, so it is pulled back: in a box 256
    // wide it lands in column 255.
    return std::min(static_cast<int>(x), width - 1);
}

void drawMarker(QPainter& painter, float point, const QColor& color, int width, int height) {
    const int column = markerColumn(point, width);
    if (column < 0)
        return;
    painter.fillRect(QRect(column, 0, 1, height), color);
}

}  // namespace

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistogramView::setHistogram(const LevelsHistogram& histogram) {
    if (histogram == histogram_)
        return;
    histogram_ = histogram;
    update();
}

void HistogramView::setBlackPoint(float blackPoint) {
    if (blackPoint == blackPoint_)
        return;
    blackPoint_ = blackPoint;
    update();
}

void HistogramView::setWhitePoint(float whitePoint) {
    if (whitePoint == whitePoint_)
        return;
    whitePoint_ = whitePoint;
    update();
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::white);

    std::array<double, 256> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = histogram_[i] >= 1 ? std::log(static_cast<double>(histogram_[i])) : 0.0;
    const double highest = *std::max_element(levels.begin(), levels.end());

    // Also keeps the division by highest below from dividing by zero.
    if (highest > 0) {
        QPainterPath area;
        area.moveTo(0, h);
        for (std::size_t i = 0; i < levels.size(); ++i)
            area.lineTo(static_cast<double>(i) / 255.0 * w, h - levels[i] / highest * h);
        area.lineTo(w, h);
        area.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(area, QColor::fromRgbF(0, 0, 0, 0.7f));
        // Switched off again so that the one-pixel border stays sharp.
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
    // A one-pixel outline reaches one pixel beyond its rectangle on the right and at the bottom;
    // shrinking it by 1 keeps those edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // The markers go over the border, so that points at 0 and 255 show on the edges.
    if (highest > 0) {
        drawMarker(painter, blackPoint_, Qt::blue, w, h);
        drawMarker(painter, whitePoint_, Qt::red, w, h);
    }
}

}  // namespace velvik
