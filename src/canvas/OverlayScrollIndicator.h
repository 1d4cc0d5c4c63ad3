#pragma once

#include <QWidget>

#include <functional>

namespace velvik {

// A thin scroll indicator laid over the canvas: only its knob is drawn (a rounded, translucent
// white bar) and only the knob takes the mouse, so clicks on the empty track reach the canvas
// below. Dragging the knob reports the new value (0 ... 1; 0 is the left or top end).
class OverlayScrollIndicator final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinimumKnobLength = 24;

    OverlayScrollIndicator(Qt::Orientation orientation, QWidget* parent = nullptr);

    bool isHorizontal() const { return horizontal_; }
    // The knob's length as a fraction of the indicator's (at least kMinimumKnobLength long).
    double knobProportion() const { return knobProportion_; }
    void setKnobProportion(double proportion);
    double value() const { return value_; }
    void setValue(double value);
    void setOnValueChanged(std::function<void(double)> callback) {
        onValueChanged_ = std::move(callback);
    }

    // The knob in the indicator's own coordinates.
    QRectF knobRect() const;
    bool isHovered() const { return hovered_; }
    bool isDragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Clips the widget to its knob, which also makes every other point let the mouse through.
    void updateKnobMask();

    const bool horizontal_;
    double knobProportion_ = 0.5;
    double value_ = 0.5;
    std::function<void(double)> onValueChanged_;
    bool dragging_ = false;
    double dragStartValue_ = 0;
    double dragStartPosition_ = 0;
    bool hovered_ = false;
};

}  // namespace velvik
