/*
 * Shows the saturation and brightness square for one hue and turns pointer positions into those
 * two values. The pointer handlers write only to the model, and the model's change signals bring
 * the repaint, so changes made elsewhere show up the same way. A hue change goes through
 * updateImage first, while the other two signals just schedule a repaint that moves the ring.
 */
#include "palette/SVPicker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "palette/ColorPickerModel.h"
#include "palette/HsvSector.h"
#include "palette/InsetBorder.h"

namespace velvik {

SVPicker::SVPicker(ColorPickerModel& model, int size, QWidget* parent)
    : QWidget(parent), model_(model), size_(size) {
    setFixedSize(size, size);
    // Qt does not clear the background first, so paintEvent must cover the whole square, with the
    // pixmap or with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&model_, &ColorPickerModel::hueChanged, this, [this] {
        updateImage();
        update();
    });
    connect(&model_, &ColorPickerModel::saturationChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &ColorPickerModel::brightnessChanged, this, qOverload<>(&QWidget::update));
    updateImage();
}

QImage SVPicker::makeImage(double hue, int side) {
    QImage image(side, side, QImage::Format_RGBX8888);
    if (image.isNull())
        return image;
    const double u = hue / 60.0;
    // For hue 210, u is 3.5, so the sector is 3 and f, the position inside it, is 0.5. The fmod
    // folds hue 360 back to sector 0.
    const double i = std::trunc(u);
    const int sector = std::isfinite(i) ? static_cast<int>(std::fmod(i, 6.0)) : 0;
    const double f = u - i;
    const std::array<int, 3>& pick = HsvSector::order(sector);
    // Dividing by side - 1 makes the last column reach saturation 1 and the last row brightness 0:
    // with 256 columns, x = 255 gives exactly 1.
    const double last = side - 1;
    for (int y = 0; y < side; ++y) {
        const double v = 1 - y / last;
        uchar* row = image.scanLine(y);
        // Column 0 (saturation 0) is the grey of the row's brightness.
        row[0] = row[1] = row[2] = static_cast<uchar>(v * 255);
        row[3] = 255;
        for (int x = 1; x < side; ++x) {
            const double s = x / last;
            // The entries of pick choose which of these four values becomes red, green and blue.
            const std::array<double, 4> values = {v, v * (1 - s), v * (1 - f * s),
                                                  v * (1 - (1 - f) * s)};
            uchar* pixel = row + 4 * x;
            pixel[0] = static_cast<uchar>(values[pick[0]] * 255);
            pixel[1] = static_cast<uchar>(values[pick[1]] * 255);
            pixel[2] = static_cast<uchar>(values[pick[2]] * 255);
            pixel[3] = 255;
        }
    }
    return image;
}

void SVPicker::updateImage() {
    // Hues 209.96 and 210.04 both give the key 210.0, so moving between them keeps the bitmap.
    const double key = std::round(model_.hue() * 10) / 10;
    if (key == cachedHue_ && !cachedImage_.isNull())
        return;
    // The key is taken even when the build fails, so one bad hue is not retried on every paint.
    cachedHue_ = key;
    QImage image = makeImage(model_.hue());
    ++imageBuildCount_;
    if (image.isNull())
        return;
    cachedImage_ = std::move(image);
    // Converted from the member, because the move above has emptied the local image.
    cachedPixmap_ = QPixmap::fromImage(cachedImage_);
}

void SVPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(0, 0, size_, size_);
    if (!cachedPixmap_.isNull())
        painter.drawPixmap(square, cachedPixmap_, QRectF(cachedPixmap_.rect()));
    else
        painter.fillRect(square, Qt::black);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Brightness grows upward while y grows downward. With size 256, saturation 0.25 and
    // brightness 0.75 put the centre at (64, 64).
    const QPointF centre(model_.saturation() * size_, (1 - model_.brightness()) * size_);
    const QRectF ring(centre.x() - 6, centre.y() - 6, 12, 12);
    // The wider white ring goes first, so a thin white edge remains on both sides of the black one
    // and the marker shows on light and dark colours.
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(ring);

    InsetBorder().paint(painter, square);
}

void SVPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pick(event->position());
}

void SVPicker::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports no single button, so the set of held buttons is tested instead.
    if (event->buttons() & Qt::LeftButton)
        pick(event->position());
}

void SVPicker::pick(const QPointF& position) {
    // A drag keeps sending positions after the pointer leaves the widget, so they can be negative
    // or beyond size_.
    model_.setSaturation(std::clamp(position.x() / size_, 0.0, 1.0));
    model_.setBrightness(1 - std::clamp(position.y() / size_, 0.0, 1.0));
}

}  // namespace velvik
