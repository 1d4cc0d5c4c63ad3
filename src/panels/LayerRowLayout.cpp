/*
 * Computes a row's rectangles from left to right: a running x passes the eye, the thumbnail, the
 * chain and mask if there are any, then the lock and icon. The name comes last, since it takes
 * what is left before the right edge or the disclosure.
 */
#include "panels/LayerRowLayout.h"

#include <algorithm>

namespace velvik::panels {
namespace {

constexpr double kEyeWidth = 32;
constexpr double kChainSide = 16;
constexpr double kLockSide = 20;
constexpr double kIconSide = 16;
constexpr double kNameHeight = 16;
constexpr double kBracketOutset = 2.5;

QRectF grown(const QRectF& rect, double by) {
    return rect.adjusted(-by, -by, by, by);
}

}  // namespace

// The cap affects wide images only: at side 48 a 300 x 200 image gives 72, a 400 x 100 one gives
// 96, and a 100 x 400 one gives 12.
double thumbnailWidth(double side, const std::optional<QSizeF>& imageSize) {
    if (!imageSize || imageSize->width() <= 0 || imageSize->height() <= 0)
        return side;
    return side * std::min(imageSize->width() / imageSize->height(), 2.0);
}

LayerRowLayout layoutLayerRow(const LayerRowInput& input) {
    const double h = input.height;
    const double t = input.thumbnailSide;
    LayerRowLayout layout;
    layout.eye = QRectF(0, 0, kEyeWidth, h);

    const bool isLayer = input.hasNode && !input.isFolder;
    const double w = thumbnailWidth(t, isLayer ? input.thumbnailImageSize : std::nullopt);
    layout.thumbnail = QRectF(kEyeWidth, (h - t) / 2, w, t);
    layout.thumbnailShown = isLayer;
    double x = kEyeWidth + w;

    QRectF active = layout.thumbnail;
    if (isLayer && input.hasMask) {
        layout.chain = QRectF(x, (h - kChainSide) / 2, kChainSide, kChainSide);
        x += kChainSide;
        const double maskWidth = thumbnailWidth(t, input.maskImageSize);
        layout.mask = QRectF(x, (h - t) / 2, maskWidth, t);
        x += maskWidth;
        if (input.isMaskSelected)
            active = layout.mask;
    }
    layout.brackets = grown(active, kBracketOutset);
    layout.bracketsShown = isLayer && input.isRowSelected;

    layout.lock = QRectF(x + 8, (h - kLockSide) / 2, kLockSide, kLockSide);
    x += 32;
    layout.icon = QRectF(x, (h - kIconSide) / 2, kIconSide, kIconSide);

    double right = input.width - 8;
    if (input.hasNode && input.isFolder) {
        layout.disclosure = QRectF(right - 20, (h - 20) / 2, 20, 20);
        right -= 24;
    }
    // With a 48-point slot, a folder in a 300-point cell has its name from 132 to 268, just short
    // of the disclosure at 272.
    layout.name = QRectF(x + 20, (h - kNameHeight) / 2, right - (x + 20), kNameHeight);
    return layout;
}

}  // namespace velvik::panels
