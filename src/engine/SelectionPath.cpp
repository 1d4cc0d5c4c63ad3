#include "engine/SelectionPath.h"

namespace velvik {
namespace {

// Control-point distance of the cubic Bézier curve that best approximates a quarter circle
// of radius 1.
constexpr double kQuarterCircle = 0.5522847498;

BezierPoint corner(double x, double y) {
    return {{x, y}, {x, y}, {x, y}};
}

}  // namespace

SelectionPath SelectionPath::rect(double x, double y, double width, double height) {
    SelectionPath path;
    path.points = {corner(x, y), corner(x + width, y), corner(x + width, y + height),
                   corner(x, y + height)};
    path.shapeHint = Rect{{x, y}, {width, height}};
    path.isClosed = true;
    return path;
}

SelectionPath SelectionPath::ellipse(double cx, double cy, double rx, double ry) {
    const double kx = kQuarterCircle * rx;
    const double ky = kQuarterCircle * ry;
    SelectionPath path;
    // Clockwise on the screen, where y grows downwards.
    path.points = {
        {{cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry}},  // top
        {{cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky}},  // right
        {{cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry}},  // bottom
        {{cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky}},  // left
    };
    path.shapeHint = Ellipse{{cx, cy}, {rx, ry}};
    path.isClosed = true;
    return path;
}

}  // namespace velvik
