#pragma once

#include <QObject>

#include "app/dialogs/LevelsHistogram.h"

namespace velvik {

// The values the Levels window edits and shows. Stores whatever it is given (a typed value
// may lie outside its slider's range, and nothing keeps the black point below the white
// point: the adjustment makes the values safe when it uses them). Each setter compares and
// reports a change only. Main thread.
class LevelsModel : public QObject {
    Q_OBJECT

public:
    static constexpr float kDefaultBlackPoint = 0;
    static constexpr float kDefaultWhitePoint = 255;
    static constexpr float kDefaultGamma = 1;

    // Input black and white points on a 0...255 scale; gamma unscaled.
    float blackPoint() const { return blackPoint_; }
    void setBlackPoint(float value);
    float whitePoint() const { return whitePoint_; }
    void setWhitePoint(float value);
    float gamma() const { return gamma_; }
    void setGamma(float value);
    // The layer's luminance histogram; all zeros until it is counted.
    const LevelsHistogram& histogram() const { return histogram_; }
    void setHistogram(const LevelsHistogram& histogram);

    // Back to 0, 255, 1.0 and an empty histogram.
    void reset();

Q_SIGNALS:
    void blackPointChanged();
    void whitePointChanged();
    void gammaChanged();
    void histogramChanged();

private:
    float blackPoint_ = kDefaultBlackPoint;
    float whitePoint_ = kDefaultWhitePoint;
    float gamma_ = kDefaultGamma;
    LevelsHistogram histogram_{};
};

}  // namespace velvik
