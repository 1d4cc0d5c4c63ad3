/*
 * Shows the hues as a vertical strip with a marker on each side, and lets the mouse choose one. A
 * press or drag goes through pick to the model, whose hueChanged signal then triggers the repaint;
 * the widget keeps no hue of its own. The strip bitmap is shared by all instances and scaled to
 * each one's track.
 */
#include "palette/HueStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "palette/ColorPickerModel.h"
#include "palette/HsvSector.h"
#include "palette/InsetBorder.h"

namespace velvik {
namespace {

QImage makeHueStripImage() {
    QImage image(1, 360, QImage::Format_RGBX8888);
    for (int row = 0; row < 360; ++row) {
        // Row 0 is hue 359: u = 5.983 gives sector 5 with f = 0.983, so the pixel is (255, 0, 4).
        // Row 239 is hue 120: u = 2 and f = 0 give pure green.
        const double u = (359 - row) / 60.0;
        const double i = std::trunc(u);
        const double f = u - i;
        const auto channels = HsvSector::channels(static_cast<int>(i) % 6, 1, 0, 1 - f, f);
        uchar* pixel = image.scanLine(row);
        for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<uchar>(channels[c] * 255);
        // RGBX8888 expects its unused fourth byte to be 255.
        pixel[3] = 255;
    }
    return image;
}

}  // namespace

HueStrip::HueStrip(ColorPickerModel& model, int height, int trackWidth, int triSize,
                   QWidget* parent)
    : QWidget(parent), model_(model), height_(height), trackWidth_(trackWidth), triSize_(triSize) {
    setFixedSize(sizeHint());
    connect(&model_, &ColorPickerModel::hueChanged, this, qOverload<>(&QWidget::update));
}

QSize HueStrip::sizeHint() const {
    // Each marker column is two pixels wider than a triangle, which keeps the tips off the track.
    // The default sizes give 2 * 7 + 20 = 34 pixels.
    return QSize(2 * (triSize_ + 2) + trackWidth_, height_);
}

const QImage& HueStrip::hueStripImage() {
    // Immutable once made; a function-local static is made exactly once even when first asked
    // for from two places.
    static const QImage image = makeHueStripImage();
    return image;
}

void HueStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double column = triSize_ + 2;
    const QRectF track(column, 0, trackWidth_, height_);
    const QImage& strip = hueStripImage();
    if (!strip.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(track, strip, QRectF(strip.rect()));
    }
    InsetBorder().paint(painter, track);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Inverse of the mapping in pick: hue 90 on a 256-pixel strip puts the tips at 0.75 * 256 =
    // 192.
    const double y = (1 - model_.hue() / 360) * height_;
    const double right = width();
    const QPointF left[] = {{0, y - triSize_}, {double(triSize_), y}, {0, y + triSize_}};
    const QPointF rightSide[] = {
        {right, y - triSize_}, {right - triSize_, y}, {right, y + triSize_}};
    painter.drawPolygon(left, 3);
    painter.drawPolygon(rightSide, 3);
}

void HueStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pick(event->position().y());
}

void HueStrip::mouseMoveEvent(QMouseEvent* event) {
    // Move events report no single button, so the held state comes from buttons().
    if (event->buttons() & Qt::LeftButton)
        pick(event->position().y());
}

void HueStrip::pick(double y) {
    // A drag can leave the widget, giving y below 0 or beyond the height. The upper limit keeps
    // the top edge just short of 360.
    model_.setHue(std::clamp((1 - y / height_) * 360, 0.0, 359.99));
}

}  // namespace velvik
