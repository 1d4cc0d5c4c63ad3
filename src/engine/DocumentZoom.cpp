// The document's zoom: steps on the zoom table, fitting, the initial zoom and the zoom text.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/Document.h"

namespace velvik {
namespace {

constexpr double kFitMargin = 40;
constexpr double kMaxFitZoom = 400;
constexpr double kMinFitZoom = 0.01;

// value as printf's "%g" prints it in the C locale: at most six significant digits, no
// trailing zeros. QCoreApplication sets the C library's locale from the environment, so
// printf itself could print a decimal comma.
QString formatG(double value) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text));
}

// A whole number small enough to be printed as a 64-bit integer.
bool isPrintableInteger(double value) {
    return std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e18;
}

}  // namespace

double Document::zoom() const {
    if (customZoomLevel_)
        return *customZoomLevel_;
    return zoomLevels[static_cast<std::size_t>(zoomLevelIndex_)];
}

QString Document::zoomDisplayText() const {
    const double z = zoom();
    if (z > 8) {
        if (isPrintableInteger(z))
            return QString::number(static_cast<std::int64_t>(z)) + QLatin1Char('x');
        return formatG(z) + QLatin1Char('x');
    }
    const double percent = z * 100;
    if (isPrintableInteger(percent))
        return QString::number(static_cast<std::int64_t>(percent)) + QLatin1Char('%');
    // Truncated, not rounded, to two decimals: 2/3 shows as 66.66%.
    return formatG(std::floor(percent * 100) / 100) + QLatin1Char('%');
}

void Document::zoomIn() {
    if (!customZoomLevel_) {
        if (zoomLevelIndex_ < kMaxZoomIndex)
            setZoomLevelIndex(zoomLevelIndex_ + 1);
        return;
    }
    const double custom = *customZoomLevel_;
    setCustomZoomLevel(std::nullopt);
    std::int64_t index = kMaxZoomIndex;
    for (std::int64_t i = 0; i <= kMaxZoomIndex; ++i) {
        if (zoomLevels[static_cast<std::size_t>(i)] > custom) {
            index = i;
            break;
        }
    }
    setZoomLevelIndex(index);
}

void Document::zoomOut() {
    if (!customZoomLevel_) {
        if (zoomLevelIndex_ > 0)
            setZoomLevelIndex(zoomLevelIndex_ - 1);
        return;
    }
    const double custom = *customZoomLevel_;
    setCustomZoomLevel(std::nullopt);
    std::int64_t index = 0;
    for (std::int64_t i = kMaxZoomIndex; i >= 0; --i) {
        if (zoomLevels[static_cast<std::size_t>(i)] < custom) {
            index = i;
            break;
        }
    }
    setZoomLevelIndex(index);
}

void Document::zoomActualSize() {
    setCustomZoomLevel(std::nullopt);
    setZoomLevelIndex(kActualSizeZoomIndex);
}

void Document::zoomToFit(double viewWidth, double viewHeight) {
    const double width = viewWidth - kFitMargin;
    const double height = viewHeight - kFitMargin;
    if (!(width > 0) || !(height > 0))
        return;
    double fit = std::min(width / static_cast<double>(canvasWidth_),
                          height / static_cast<double>(canvasHeight_));
    fit = std::min(fit, kMaxFitZoom);
    if (!(fit > kMinFitZoom))
        fit = kMinFitZoom;
    setCustomZoomLevel(fit);
    setViewportOffset(QPointF(0, 0));
}

void Document::applyInitialZoom(double viewWidth, double viewHeight) {
    const double fit = std::min({viewWidth / static_cast<double>(canvasWidth_),
                                 viewHeight / static_cast<double>(canvasHeight_), 1.0});
    std::int64_t index = 0;
    for (std::int64_t i = kMaxZoomIndex; i >= 0; --i) {
        if (zoomLevels[static_cast<std::size_t>(i)] <= fit) {
            index = i;
            break;
        }
    }
    setCustomZoomLevel(std::nullopt);
    setZoomLevelIndex(index);
    setViewportOffset(QPointF(0, 0));
    setNeedsInitialZoom(false);
}

}  // namespace velvik
