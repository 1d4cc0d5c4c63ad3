/*
 * Paints each cursor into a transparent pixmap with QPainter, laying down wide white strokes
 * before thin black ones so that the black keeps a white rim. The zoom and rotate cursors hand a
 * drawing callback to a shared two-pass helper; the move and selection cursors run their own
 * passes, having fills or a second shape to paint. The public functions at the end hold the
 * finished cursors and run a builder only on the first request.
 */
#include "canvas/tools/ToolCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <numbers>

namespace velvik::ToolCursors {
namespace {

using Draw = std::function<void(QPainter&, const QColor&, double width)>;

// The default flat cap stops a line exactly at its end point, so the wide white pass broadens a
// line without lengthening it.
QPen pen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap,
         Qt::PenJoinStyle join = Qt::MiterJoin) {
    return QPen(color, width, Qt::SolidLine, cap, join);
}

// A cursor of side x side pixels whose lines are drawn once in white at width 3 and once in
// black at width 1 over it.
QCursor makeOutlinedCursor(int side, QPoint hotSpot, const Draw& draw) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // White has to come first: the black pass then covers the middle of each 3-wide line and
    // leaves 1 pixel of white on either side.
    draw(painter, Qt::white, 3);
    draw(painter, Qt::black, 1);
    painter.end();
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

// The lens is a circle of radius 5 about (6.5, 6.5), the middle of the hot spot's pixel (6, 6).
QCursor makeZoomCursor(bool zoomIn) {
    return makeOutlinedCursor(17, {6, 6}, [zoomIn](QPainter& p, const QColor& color, double w) {
        p.setPen(pen(color, w));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
        // The handle starts on the circle at 45 degrees, at 6.5 + 5 * 0.7071 = 10.04 on both axes,
        // so it touches the lens without entering it.
        const double rim = 6.5 + 5 * std::cos(std::numbers::pi / 4);
        p.drawLine(QPointF(rim, rim), QPointF(15.5, 15.5));
        p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
        if (zoomIn)
            p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
    });
}

QCursor makeRotateCursor() {
    return makeOutlinedCursor(20, {10, 10}, [](QPainter& p, const QColor& color, double w) {
        p.setPen(pen(color, w, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The arc from -0.6 to pi + 0.6 radians with y down passes below the centre and is
        // open at the top. Qt's angles run counter-clockwise on screen, hence the signs.
        const double startDegrees = 0.6 * 180 / std::numbers::pi;
        // About 248.8 degrees; going clockwise from 34.4 the arc ends at -214.4, the mirror image
        // of its start.
        const double spanDegrees = (std::numbers::pi + 1.2) * 180 / std::numbers::pi;
        QPainterPath arc;
        // Without this move, arcTo would first draw a line from the path's origin to the start of
        // the arc.
        arc.arcMoveTo(QRectF(4, 4, 12, 12), startDegrees);
        arc.arcTo(QRectF(4, 4, 12, 12), startDegrees, -spanDegrees);
        p.drawPath(arc);
        // Both arrowheads have their tips on the arc's ends: 10 + 6 cos 0.6 = 14.952 and 10 - 6
        // sin 0.6 = 6.612, with 10 - 4.952 = 5.048 on the left. A change to the arc's radius or
        // angles needs these numbers worked out again.
        p.drawLine(QPointF(14.952, 6.612), QPointF(15.974, 10.994));
        p.drawLine(QPointF(14.952, 6.612), QPointF(19.362, 5.718));
        p.drawLine(QPointF(5.048, 6.612), QPointF(6.070, 2.230));
        p.drawLine(QPointF(5.048, 6.612), QPointF(9.458, 7.506));
    });
}

QCursor makeMoveCursor() {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPolygonF arrows[] = {
        QPolygonF({{10, 3}, {6.5, 8}, {13.5, 8}}),
        QPolygonF({{10, 17}, {6.5, 12}, {13.5, 12}}),
        QPolygonF({{3, 10}, {8, 6.5}, {8, 13.5}}),
        QPolygonF({{17, 10}, {12, 6.5}, {12, 13.5}}),
    };
    // Outline passes stroke the arrowheads; the thin passes fill them.
    const auto pass = [&](const QColor& color, double width, bool fill) {
        // Width 0 is Qt's cosmetic pen, still one pixel wide, so the fill passes also trace the
        // shafts and the arrowheads' edges.
        p.setPen(pen(color, width, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
        p.drawLine(QPointF(10, 3), QPointF(10, 17));
        p.drawLine(QPointF(3, 10), QPointF(17, 10));
        for (const QPolygonF& arrow : arrows)
            p.drawPolygon(arrow, Qt::WindingFill);
    };
    // Both white passes must precede the black ones, or the white fill would cover the black
    // outline.
    pass(Qt::white, 3, false);
    pass(Qt::white, 0, true);
    pass(Qt::black, 1, false);
    pass(Qt::black, 0, true);
    p.end();
    return QCursor(pixmap, 10, 10);
}

enum class Badge { plus, minus, cross };

// The lines cross at 8.5, the middle of pixel 8 in a 17-pixel side, which is why the hot spot is
// (8, 8).
QCursor makeSelectionCursor(Badge badge) {
    constexpr int kSide = 17;
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const auto crosshair = [&](const QColor& color, double width) {
        p.setPen(pen(color, width));
        p.drawLine(QPointF(8.5, 0), QPointF(8.5, kSide));
        p.drawLine(QPointF(0, 8.5), QPointF(kSide, 8.5));
    };
    // The badge sits in the box from 11 to 16 at the lower right, beyond the crosshair's white,
    // which ends at 8.5 + 1.5 = 10.
    const auto drawBadge = [&](const QColor& color, double width) {
        p.setPen(pen(color, width));
        if (badge == Badge::cross) {
            p.drawLine(QPointF(11, 11), QPointF(16, 16));
            p.drawLine(QPointF(16, 11), QPointF(11, 16));
            return;
        }
        // Plus and minus share this bar; the plus only adds the upright.
        p.drawLine(QPointF(11, 13.5), QPointF(16, 13.5));
        if (badge == Badge::plus)
            p.drawLine(QPointF(13.5, 11), QPointF(13.5, 16));
    };
    crosshair(Qt::white, 3);
    crosshair(Qt::black, 1);
    drawBadge(Qt::white, 3);
    drawBadge(Qt::black, 1);
    p.end();
    return QCursor(pixmap, 8, 8);
}

}  // namespace

// Function-local statics: made once, on first use, and never released.
const QCursor& zoomIn() {
    // Being local, the static is built at the first call; at namespace scope its pixmap would be
    // made before main has created the application object.
    static const QCursor cursor = makeZoomCursor(true);
    return cursor;
}
const QCursor& zoomOut() {
    static const QCursor cursor = makeZoomCursor(false);
    return cursor;
}
const QCursor& rotate() {
    static const QCursor cursor = makeRotateCursor();
    return cursor;
}
const QCursor& move() {
    static const QCursor cursor = makeMoveCursor();
    return cursor;
}
const QCursor& addSelection() {
    static const QCursor cursor = makeSelectionCursor(Badge::plus);
    return cursor;
}
const QCursor& subtractSelection() {
    static const QCursor cursor = makeSelectionCursor(Badge::minus);
    return cursor;
}
const QCursor& intersectSelection() {
    static const QCursor cursor = makeSelectionCursor(Badge::cross);
    return cursor;
}

}  // namespace velvik::ToolCursors
