#pragma once

#include <QImage>
#include <QWidget>

namespace velvik {

class ColorPickerModel;

// The colour picker's vertical strip of every hue (359 at the top, 0 at the bottom) between
// two columns of black triangles that point at the model's hue. A press or drag anywhere over
// the widget, the marker columns included, sets only the hue: (1 - y / height) x 360, clamped
// to 0...359.99. The model must outlive the widget.
class HueStrip : public QWidget {
    Q_OBJECT

public:
    explicit HueStrip(ColorPickerModel& model, int height = 256, int trackWidth = 20,
                      int triSize = 5, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The strip's bitmap: 1 x 360, RGBX8888, row r holding hue 359 - r at full saturation and
    // brightness, channel bytes truncated. Built once for the process.
    static const QImage& hueStripImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pick(double y);

    ColorPickerModel& model_;
    int height_;
    int trackWidth_;
    int triSize_;
};

}  // namespace velvik
