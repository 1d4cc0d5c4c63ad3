#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

#include "engine/Tool.h"

class QPainter;

namespace velvik {

// The tools' icons, drawn in code on a 16-unit grid with 1-unit lines on half-unit positions,
// so that they are crisp wherever one unit is a whole number of device pixels (16 logical
// pixels at device pixel ratios 1 and 2) and all share one weight and size.
namespace ToolIcon {

// The icon's ink colour over the palette's greys.
inline const QColor kInk{30, 30, 30};

// Draws the tool's icon into the largest square centred in box.
void paint(QPainter& painter, Tool tool, const QRectF& box, const QColor& ink = kInk);
// The icon as a transparent pixmap of side x side logical pixels at the given device pixel
// ratio.
QPixmap pixmap(Tool tool, int side, qreal devicePixelRatio, const QColor& ink = kInk);
// The icon at 16 logical pixels for device pixel ratios 1 and 2 (for menus and labels).
QIcon icon(Tool tool, const QColor& ink = kInk);

}  // namespace ToolIcon
}  // namespace velvik
