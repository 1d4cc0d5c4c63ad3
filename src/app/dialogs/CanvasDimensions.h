#pragma once

#include <QString>

#include <cstdint>

namespace velvik {

class Prompter;

// The sizes the New Document, Canvas Size and Image Size dialogs accept for a side, in pixels.
inline constexpr std::int64_t kMinimumCanvasSide = 1;
inline constexpr std::int64_t kMaximumCanvasSide = 16384;

constexpr bool isValidCanvasSide(std::int64_t side) {
    return side >= kMinimumCanvasSide && side <= kMaximumCanvasSide;
}

// The warning every size dialog shows for text that does not read as a whole number or a side
// outside 1...16384; the dialog is not shown again after it.
inline const QString kInvalidDimensionsTitle = QStringLiteral("Invalid Dimensions");
inline const QString kInvalidDimensionsText =
    QStringLiteral("Width and height must be between 1 and 16384 pixels.");

void showInvalidDimensionsAlert(Prompter& prompter);

// "1024 × 768 px": the size as the dialogs label it (decimal, no grouping).
QString canvasSizeText(std::int64_t width, std::int64_t height);

}  // namespace velvik
