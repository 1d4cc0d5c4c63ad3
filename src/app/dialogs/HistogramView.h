#pragma once

#include <QWidget>

#include "app/dialogs/LevelsHistogram.h"

namespace velvik {

// Draws a luminance histogram on a logarithmic scale, with the black point marked in blue and
// the white point in red: a white box 100 pixels tall (as wide as its layout gives it) with a
// grey border. Bin i reaches ln(count) / max ln(count) of the height (counts of 0 and 1 reach
// nothing); the largest bin touches the top. When no bin counts more than 1, the box stays
// empty, markers included. A point p is marked at x = p / 255 x width; marks beyond the box
// are not seen.
class HistogramView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 100;

    explicit HistogramView(QWidget* parent = nullptr);

    // Each setter repaints when the value changed.
    void setHistogram(const LevelsHistogram& histogram);
    void setBlackPoint(float blackPoint);
    void setWhitePoint(float whitePoint);

    const LevelsHistogram& histogram() const { return histogram_; }
    float blackPoint() const { return blackPoint_; }
    float whitePoint() const { return whitePoint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelsHistogram histogram_{};
    float blackPoint_ = 0;
    float whitePoint_ = 255;
};

}  // namespace velvik
