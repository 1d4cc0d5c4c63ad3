#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace velvik {

class ColorPickerModel;

// The colour picker's square of every saturation (left to right, 0 to 1) and brightness (top
// to bottom, 1 to 0) of the model's hue, with a ring marking the current pair. A press or drag
// sets saturation and brightness from the pointer, clamped to the square; it never changes the
// hue.
//
// The gradient is a 256 x 256 bitmap built only when the hue, rounded to tenths of a degree,
// changes; pointer moves only repaint the cached bitmap and the ring, so dragging keeps up with
// the display. The model must outlive the widget.
class SVPicker : public QWidget {
    Q_OBJECT

public:
    explicit SVPicker(ColorPickerModel& model, int size = 256, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(size_, size_); }

    // The bitmap of the current hue key: RGBX8888 bytes (red, green, blue, 255) rows top-down;
    // null before the first build.
    const QImage& cachedImage() const { return cachedImage_; }
    // The hue key cachedImage was built for; -1 before the first build.
    double cachedHue() const { return cachedHue_; }
    // How many bitmaps have been built since construction.
    int imageBuildCount() const { return imageBuildCount_; }

    // Builds the bitmap for the model's current hue unless its key is the cached one.
    void updateImage();

    // The square's bitmap for hue (degrees): channel bytes truncated, not rounded.
    static QImage makeImage(double hue, int side = 256);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pick(const QPointF& position);

    ColorPickerModel& model_;
    int size_;
    QImage cachedImage_;
    QPixmap cachedPixmap_;  // cachedImage_ converted once for drawing
    double cachedHue_ = -1;
    int imageBuildCount_ = 0;
};

}  // namespace velvik
