/*
 * Draws a tool's icon as vector shapes at whatever size is asked for. paint maps a 16-unit grid
 * onto the target box, sets a default ink pen and brush, and hands over to one drawer per tool.
 * pixmap wraps paint for a single size and pixel ratio, and icon collects two such pixmaps.
 * Drawers may leave the pen and brush changed, because paint saves the painter's state before the
 * call and restores it afterwards.
 */
#include "palette/ToolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velvik::ToolIcon {
namespace {

// Each drawer paints on the 16 x 16 design grid with the ink as pen (width 1) and brush.

void drawHand(QPainter& p) {
    // A raised hand: four fingers, a thumb and the palm, drawn as one outline.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(3.5, 7.5, 9, 7), 2.5, 2.5);
    shape.addRoundedRect(QRectF(4.5, 2.5, 2, 8), 1, 1);
    shape.addRoundedRect(QRectF(6.5, 1.5, 2, 9), 1, 1);
    shape.addRoundedRect(QRectF(8.5, 2.5, 2, 8), 1, 1);
    shape.addRoundedRect(QRectF(10.5, 4.5, 2, 6), 1, 1);
    QPainterPath thumb;
    // The thumb is built about the origin so that it turns around its own middle. The transform
    // applies the rotation first and then moves it to (3, 10), leaning to the left.
    thumb.addRoundedRect(QRectF(-1, -3.5, 2, 6), 1, 1);
    shape = shape.united(QTransform().translate(3, 10).rotate(-40).map(thumb));
    // The brush arrives filled with ink, and a filled hand would hide the finger lines drawn
    // below.
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape.simplified());
    // The gaps between the fingers.
    p.drawLine(QPointF(6.5, 4), QPointF(6.5, 8));
    p.drawLine(QPointF(8.5, 4), QPointF(8.5, 8));
    p.drawLine(QPointF(10.5, 5.5), QPointF(10.5, 8));
}

void drawMove(QPainter& p) {
    // The shafts end at 3 and 12, inside the heads whose bases lie at 4 and 11, so no gap shows
    // where they meet.
    p.drawLine(QPointF(3, 7.5), QPointF(12, 7.5));
    p.drawLine(QPointF(7.5, 3), QPointF(7.5, 12));
    // The heads are filled without a pen, since a stroke would push their tips beyond the
    // coordinates given.
    p.setPen(Qt::NoPen);
    const QPolygonF heads[] = {
        {{{0.5, 7.5}, {4, 4}, {4, 11}}},
        {{{14.5, 7.5}, {11, 4}, {11, 11}}},
        {{{7.5, 0.5}, {4, 4}, {11, 4}}},
        {{{7.5, 14.5}, {4, 11}, {11, 11}}},
    };
    for (const QPolygonF& head : heads)
        p.drawPolygon(head);
}

QPen dashedPen(const QPen& pen) {
    QPen dashed = pen;
    // The pen from paint has square caps, which add half a unit to both ends of a dash. The
    // pattern of 2 on and 2 off would then look like 3 on and 1 off.
    dashed.setCapStyle(Qt::FlatCap);
    dashed.setDashPattern({2, 2});
    return dashed;
}

void drawRectangleSelect(QPainter& p) {
    p.setPen(dashedPen(p.pen()));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 3.5, 12, 9));
}

void drawEllipseSelect(QPainter& p) {
    QPen pen = dashedPen(p.pen());
    // The period stays at 4 units, as in the shared pattern, with a slightly longer dash.
    pen.setDashPattern({2.2, 1.8});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7.5, 7.5), 6, 6);
}

void drawLassoSelect(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 12, 8));
    // The rope hangs straight down from the loop, with a knot.
    p.drawLine(QPointF(4.5, 9.5), QPointF(4.5, 14.5));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(3, 11, 3, 2));
}

void drawPolygonalLassoSelect(QPainter& p) {
    // The ink is read before the pen is switched off, because the corner squares need it as their
    // brush.
    const QColor ink = p.pen().color();
    const QPolygonF outline = {{{2.5, 4.5}, {10.5, 1.5}, {13.5, 9.5}, {6.5, 13.5}, {3.5, 9.5}}};
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outline);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // Centring 3-unit squares on half-unit corners puts their edges on whole units: the corner
    // (2.5, 4.5) fills 1 to 4 across and 3 to 6 down.
    for (const QPointF& corner : outline)
        p.drawRect(QRectF(corner.x() - 1.5, corner.y() - 1.5, 3, 3));
}

void drawMagicWand(QPainter& p) {
    const QPen pen = p.pen();
    // The wand is laid out upright in a moved and turned frame: its lower end (0, 7) lands near
    // (1, 15), at the bottom left. The restore must come before the sparkles, which use the plain
    // grid and the original pen.
    p.save();
    p.translate(6, 10);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(-1, -1, 2, 8));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(-1, -5, 2, 3));
    p.restore();
    // Sparkles.
    p.drawLine(QPointF(12.5, 0.5), QPointF(12.5, 6.5));
    p.drawLine(QPointF(9.5, 3.5), QPointF(15.5, 3.5));
    p.drawLine(QPointF(5.5, 1), QPointF(5.5, 4));
    p.drawLine(QPointF(4, 2.5), QPointF(7, 2.5));
    p.drawLine(QPointF(13.5, 9), QPointF(13.5, 12));
    p.drawLine(QPointF(12, 10.5), QPointF(15, 10.5));
}

// The three hand tools are drawn upright about the origin, then turned to lie from the top
// right (handle) to the bottom left (tip).
void turnDiagonal(QPainter& p) {
    // Translating first makes the turn happen about the grid's centre, so (0, -9) lands near
    // (14.4, 1.6). The caller must save the painter beforehand and restore it, since nothing is
    // undone here.
    p.translate(8, 8);
    p.rotate(45);
}

void drawBrush(QPainter& p) {
    const QPen pen = p.pen();
    p.save();
    turnDiagonal(p);
    // Solid parts are drawn with the brush alone and hollow parts with the pen alone, so the two
    // are swapped between handle, collar and bristles.
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(-1.2, -9, 2.4, 7.5), 1.2, 1.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(-2, -1.5, 4, 2.5));
    p.setPen(Qt::NoPen);
    p.setBrush(pen.color());
    QPainterPath bristles;
    bristles.moveTo(-2.5, 1.5);
    bristles.lineTo(2.5, 1.5);
    bristles.cubicTo(2.5, 4.5, 1.2, 6.5, 0, 8.5);
    // The second curve mirrors the first and ends at the starting point, which closes the shape.
    bristles.cubicTo(-1.2, 6.5, -2.5, 4.5, -2.5, 1.5);
    p.drawPath(bristles);
    p.restore();
}

void drawEraser(QPainter& p) {
    const QPen pen = p.pen();
    p.save();
    turnDiagonal(p);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-3.5, -7, 7, 13.5), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(pen.color());
    // Fills the lower 5 units of the body. Both rectangles end at 6.5, so the filled part meets
    // the outline's bottom edge.
    p.drawRoundedRect(QRectF(-3.5, 1.5, 7, 5), 1, 1);
    p.restore();
    // Drawn after the restore, so that this line lies level instead of turning with the eraser.
    p.drawLine(QPointF(7, 14.5), QPointF(15, 14.5));
}

void drawEyedropper(QPainter& p) {
    const QPen pen = p.pen();
    p.save();
    turnDiagonal(p);
    p.setPen(Qt::NoPen);
    // A 5 x 5 square with corner radius 2.5 is a full circle.
    p.drawRoundedRect(QRectF(-2.5, -9.5, 5, 5), 2.5, 2.5);
    p.drawRect(QRectF(-3.5, -4.5, 7, 2));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(-1.5, -2.5, 3, 8));
    // Starts at 5.5, exactly where the barrel above ends.
    p.drawLine(QPointF(0, 5.5), QPointF(0, 8.5));
    p.restore();
}

void drawZoom(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    QPen handle = p.pen();
    handle.setWidthF(2.5);
    handle.setCapStyle(Qt::RoundCap);
    p.setPen(handle);
    // The lens edge on this diagonal is near (10, 10), so the thick round cap overlaps the ring
    // and leaves no gap.
    p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
}

void drawFreeTransform(QPainter& p) {
    // Both ends lie inside the two corner triangles, which hide the line's caps.
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{{{1.5, 1.5}, {7.5, 2}, {2, 7.5}}});
    p.drawPolygon(QPolygonF{{{14.5, 14.5}, {8.5, 14}, {14, 8.5}}});
}

}  // namespace

void paint(QPainter& painter, Tool tool, const QRectF& box, const QColor& ink) {
    const double side = std::min(box.width(), box.height());
    painter.save();
    // Centres the square in the box. A 20 x 32 box gives side 20, an offset of (0, 6) and a scale
    // of 1.25.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 16, side / 16);
    painter.setRenderHint(QPainter::Antialiasing);
    // The width is in grid units and scales with the icon: at side 32 the lines are 2 units of the
    // caller's coordinates wide.
    QPen pen(ink, 1);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(ink);
    // There is no default case, so a tool without a drawer leaves the box untouched, and compilers
    // can warn about the missing value.
    switch (tool) {
        case Tool::hand:
            drawHand(painter);
            break;
        case Tool::move:
            drawMove(painter);
            break;
        case Tool::rectangleSelect:
            drawRectangleSelect(painter);
            break;
        case Tool::ellipseSelect:
            drawEllipseSelect(painter);
            break;
        case Tool::lassoSelect:
            drawLassoSelect(painter);
            break;
        case Tool::polygonalLassoSelect:
            drawPolygonalLassoSelect(painter);
            break;
        case Tool::magicWand:
            drawMagicWand(painter);
            break;
        case Tool::brush:
            drawBrush(painter);
            break;
        case Tool::eraser:
            drawEraser(painter);
            break;
        case Tool::eyedropper:
            drawEyedropper(painter);
            break;
        case Tool::zoom:
            drawZoom(painter);
            break;
        case Tool::freeTransform:
            drawFreeTransform(painter);
            break;
    }
    painter.restore();
}

QPixmap pixmap(Tool tool, int side, qreal devicePixelRatio, const QColor& ink) {
    // The bitmap is sized in device pixels: side 16 at ratio 2 gives 32 x 32. With the ratio set
    // before the painter opens, the drawing below can stay in logical pixels.
    QPixmap result(QSize(side, side) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until it is filled.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, tool, QRectF(0, 0, side, side), ink);
    return result;
}

QIcon icon(Tool tool, const QColor& ink) {
    QIcon result;
    // Having both versions lets QIcon choose the one that fits the screen's pixel ratio, without
    // scaling the small one up.
    result.addPixmap(pixmap(tool, 16, 1, ink));
    result.addPixmap(pixmap(tool, 16, 2, ink));
    return result;
}

}  // namespace velvik::ToolIcon
