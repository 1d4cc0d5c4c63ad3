#pragma once

#include <QPointF>
#include <QSizeF>

#include <variant>
#include <vector>

namespace velvik {

// A point of an outline with its two Bézier control points, in document pixels.
struct BezierPoint {
    QPointF position;
    QPointF controlIn;   // control point of the curve arriving at the point
    QPointF controlOut;  // control point of the curve leaving it

    friend bool operator==(const BezierPoint&, const BezierPoint&) = default;
};

// The outline the canvas shows while a rectangle or an ellipse is dragged. Each curve runs
// from one point's controlOut to the next point's controlIn; a closed path runs from the last
// point back to the first.
struct SelectionPath {
    struct Rect {
        QPointF origin;
        QSizeF size;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Ellipse {
        QPointF center;
        QPointF radii;
        friend bool operator==(const Ellipse&, const Ellipse&) = default;
    };
    struct Polygon {
        friend bool operator==(const Polygon&, const Polygon&) = default;
    };
    // What the outline is, so that it can be drawn exactly.
    using ShapeHint = std::variant<Rect, Ellipse, Polygon>;

    std::vector<BezierPoint> points;
    ShapeHint shapeHint = Polygon{};
    bool isClosed = false;

    // The rectangle's corners clockwise from (x, y), without curvature.
    static SelectionPath rect(double x, double y, double width, double height);
    // Four cubic curves approximating the ellipse: top, right, bottom, left.
    static SelectionPath ellipse(double centerX, double centerY, double radiusX, double radiusY);

    friend bool operator==(const SelectionPath&, const SelectionPath&) = default;
};

}  // namespace velvik
