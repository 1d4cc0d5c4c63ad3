#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

namespace velvik::panels {

// The inspector's small images, drawn in code so that they are crisp at any scale and need no
// image files.
enum class Glyph {
    plus,           // add layer
    folderPlus,     // add folder
    minus,          // delete
    maskCircle,     // layer mask: a circle with its lower half filled
    duplicate,      // two overlapping sheets
    link,           // mask linked
    linkBadgePlus,  // mask unlinked
    lock,
    lockOpen,
    folder,
    folderFill,
    chevronDown,
    chevronRight,
};

// Draws the glyph in color, fitted into rect (antialiased strokes of about 1.3 points).
void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& color);

// The glyph as an icon of side points (normal and disabled states), for tool buttons.
QIcon glyphIcon(Glyph glyph, const QColor& color, int side = 16);

// The eye of the visibility buttons: a small pixel-art image, 16 x 10 points, meant to be
// drawn at its own size without smoothing.
const QPixmap& eyePixmap();

// Draws the eye centred in rect with the given opacity, without smoothing.
void drawEye(QPainter& painter, const QRectF& rect, double opacity);

}  // namespace velvik::panels
