/*
 * Draws the panels' icons as vector paths on a 16 x 16 grid, and the eye as a small bitmap.
 * drawGlyph fits the grid into the target rectangle with a painter transform, then builds the path
 * of the requested glyph and strokes it, fills it or does both. glyphIcon has glyphPixmap render
 * the same drawing at one and at two pixels per point. The eye goes a separate way: eyePixmap
 * builds it once from a character table, and drawEye places it at whole coordinates.
 */
#include "panels/PanelIcons.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>

namespace velvik::panels {
namespace {

// Paths on a 16 x 16 grid, scaled into the target rectangle.
void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color) {
    // The width is in grid units and scales with the painter: 1.3 points for a glyph 16 points
    // wide, about 0.8 for one of 10.
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

QPainterPath folderOutline() {
    QPainterPath path;
    path.moveTo(1.5, 4);
    path.lineTo(1.5, 13);
    path.lineTo(14.5, 13);
    path.lineTo(14.5, 5);
    path.lineTo(7.5, 5);
    path.lineTo(6, 3);
    path.lineTo(2, 3);
    // Closing joins (2, 3) to the start at (1.5, 4), which cuts the tab's upper left corner.
    path.closeSubpath();
    return path;
}

// Two chain links side by side: the first one's frame, the second shifted right by offset.
QPainterPath linkPath(const QRectF& first, double offset) {
    QPainterPath path;
    path.addRoundedRect(first, 2.5, 2.5);
    // The offset is smaller than the frame's width, so the links overlap: a frame from x 1.5 to 9
    // shifted by 5.5 runs from 7 to 14.5 and shares 2 units with the first.
    path.addRoundedRect(first.translated(offset, 0), 2.5, 2.5);
    return path;
}

// A plus sign: two strokes of twice halfLength crossing at centre.
void addCross(QPainterPath& path, QPointF centre, double halfLength) {
    path.moveTo(centre.x(), centre.y() - halfLength);
    path.lineTo(centre.x(), centre.y() + halfLength);
    path.moveTo(centre.x() - halfLength, centre.y());
    path.lineTo(centre.x() + halfLength, centre.y());
}

void drawLock(QPainter& painter, const QColor& color, bool open) {
    // The open shackle stands free of the body on its right leg and sits shifted right.
    QPainterPath shackle;
    shackle.moveTo(5, 7);
    shackle.lineTo(5, 4.5);
    // Starts at the left end of the circle, (5, 4.5), and sweeps clockwise over the top to (11,
    // 4.5); a positive sweep would pass underneath.
    shackle.arcTo(QRectF(5, 1.5, 6, 6), 180, -180);
    // Closed, the right leg reaches 7, the top of the body. Open, it ends at 4, and the shift by 3
    // puts it at x 14, beyond the body's right edge at 12.5.
    shackle.lineTo(11, open ? 4 : 7);
    if (open)
        shackle.translate(3, 0);
    strokePath(painter, shackle, color);
    // strokePath leaves its pen set and the brush off, so both are set again before the body is
    // filled.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(3.5, 7, 9, 7), 1.5, 1.5);
}

}  // namespace

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    // Centres the square grid in the rectangle: in one of 20 x 10 the side is 10 and the grid
    // starts 5 from the left. This comes before the scaling because the offset is in the
    // rectangle's units, not the grid's.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 16.0, side / 16.0);
    QPainterPath path;
    switch (glyph) {
        case Glyph::plus:
            addCross(path, {8, 8}, 5.5);
            strokePath(painter, path, color);
            break;
        case Glyph::minus:
            path.moveTo(2.5, 8);
            path.lineTo(13.5, 8);
            strokePath(painter, path, color);
            break;
        case Glyph::folderPlus:
            strokePath(painter, folderOutline(), color);
            addCross(path, {8, 9.25}, 2.25);
            strokePath(painter, path, color);
            break;
        case Glyph::maskCircle: {
            const QRectF circle(2, 2, 12, 12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            QPainterPath lower;
            lower.moveTo(2, 8);
            // A positive sweep runs counterclockwise, from the left end through the bottom to the
            // right, so the closed shape is the lower half.
            lower.arcTo(circle, 180, 180);
            lower.closeSubpath();
            painter.drawPath(lower);
            path.addEllipse(circle);
            strokePath(painter, path, color);
            break;
        }
        case Glyph::duplicate:
            path.addRoundedRect(QRectF(5, 1.5, 9, 10.5), 1.5, 1.5);
            // The rear sheet shows just its left and bottom edges. They stop at x 3.5 and y 13,
            // short of the front sheet's edges at 5 and 12, which leaves a gap between the two.
            path.moveTo(3.5, 4.5);
            path.lineTo(2, 4.5);
            path.lineTo(2, 14.5);
            path.lineTo(10.5, 14.5);
            path.lineTo(10.5, 13);
            strokePath(painter, path, color);
            break;
        case Glyph::link:
            strokePath(painter, linkPath(QRectF(1.5, 5.5, 7.5, 5), 5.5), color);
            break;
        case Glyph::linkBadgePlus:
            // These links are smaller and higher than the plain link's: they end at y 8.5, and the
            // plus starts at 9.5.
            strokePath(painter, linkPath(QRectF(0.5, 3.5, 6.5, 5), 5), color);
            addCross(path, {12.5, 12.25}, 2.75);
            strokePath(painter, path, color);
            break;
        case Glyph::lock:
            drawLock(painter, color, false);
            break;
        case Glyph::lockOpen:
            drawLock(painter, color, true);
            break;
        case Glyph::folder:
            strokePath(painter, folderOutline(), color);
            break;
        case Glyph::folderFill:
            // Stroked as well as filled, so that the solid folder grows by half a pen width like
            // the outlined one.
            painter.setPen(QPen(color, 1.3));
            painter.setBrush(color);
            painter.drawPath(folderOutline());
            break;
        case Glyph::chevronDown:
            path.moveTo(3.5, 6);
            path.lineTo(8, 10.5);
            path.lineTo(12.5, 6);
            strokePath(painter, path, color);
            break;
        case Glyph::chevronRight:
            path.moveTo(6, 3.5);
            path.lineTo(10.5, 8);
            path.lineTo(6, 12.5);
            strokePath(painter, path, color);
            break;
    }
    painter.restore();
}

namespace {

QPixmap glyphPixmap(Glyph glyph, const QColor& color, int side, int scale) {
    QPixmap pixmap(side * scale, side * scale);
    // With a side of 16 and a scale of 2 the pixmap has 32 x 32 pixels, yet the painter below
    // still works in 16 x 16 points.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);  // done painting before the pixmap is handed on
        drawGlyph(painter, glyph, QRectF(0, 0, side, side), color);
    }
    return pixmap;
}

}  // namespace

QIcon glyphIcon(Glyph glyph, const QColor& color, int side) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        icon.addPixmap(glyphPixmap(glyph, color, side, scale), QIcon::Normal);
        // The disabled image has its own fixed grey, whatever the colour passed in.
        icon.addPixmap(glyphPixmap(glyph, QColor(170, 170, 170), side, scale), QIcon::Disabled);
    }
    return icon;
}

const QPixmap& eyePixmap() {
    // 16 x 10 pixels: '#' outline, 'o' iris, '.' transparent.
    static const std::array<const char*, 10> rows = {
        "................", ".....######.....", "...##......##...", "..#....oo....#..",
        ".#....oooo....#.", ".#....oooo....#.", "..#....oo....#..", "...##......##...",
        ".....######.....", "................"};
    // Built at the first call and kept. A QPixmap needs the GUI application to exist, so that call
    // must come after its creation.
    static const QPixmap pixmap = [] {
        QImage image(16, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Outline and iris get the same dark grey; the two characters only make the table
                // readable.
                if (rows[y][x] != '.')
                    image.setPixel(x, y, qRgb(30, 30, 30));
            }
        }
        return QPixmap::fromImage(image);
    }();
    return pixmap;
}

void drawEye(QPainter& painter, const QRectF& rect, double opacity) {
    const QPixmap& eye = eyePixmap();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Multiplied into the painter's own opacity: 0.3 on a painter already at 0.5 draws at 0.15.
    painter.setOpacity(painter.opacity() * opacity);
    // Rounded so that the unsmoothed image does not start between points: in a rectangle at 0 that
    // is 25 wide, 4.5 becomes 5.
    const QPointF origin(std::round(rect.center().x() - eye.width() / 2.0),
                         std::round(rect.center().y() - eye.height() / 2.0));
    painter.drawPixmap(origin, eye);
    painter.restore();
}

}  // namespace velvik::panels
