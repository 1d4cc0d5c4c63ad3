/*
 * Stores the Levels values and signals each change once the new value is in place, so a slot that
 * reads the model back gets it.
 */
#include "app/dialogs/LevelsModel.h"

namespace velvik {

void LevelsModel::setBlackPoint(float value) {
    if (value == blackPoint_)
        return;
    blackPoint_ = value;
    emit blackPointChanged();
}

void LevelsModel::setWhitePoint(float value) {
    if (value == whitePoint_)
        return;
    whitePoint_ = value;
    emit whitePointChanged();
}

void LevelsModel::setGamma(float value) {
    if (value == gamma_)
        return;
    gamma_ = value;
    emit gammaChanged();
}

void LevelsModel::setHistogram(const LevelsHistogram& histogram) {
    if (histogram == histogram_)
        return;
    histogram_ = histogram;
    emit histogramChanged();
}

// Up to four signals go out, one by one: a slot run for the black point still reads the old white
// point.
void LevelsModel::reset() {
    setBlackPoint(kDefaultBlackPoint);
    setWhitePoint(kDefaultWhitePoint);
    setGamma(kDefaultGamma);
    setHistogram(LevelsHistogram{});
}

}  // namespace velvik
