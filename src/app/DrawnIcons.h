#pragma once

#include <QIcon>
#include <QPainter>

#include <functional>

namespace velvik {

// A small icon drawn with a painter at twice its size for sharp edges on dense screens: side is
// its size in points, and draw gets a painter with the shell's thin grey round pen.
QIcon drawnIcon(const std::function<void(QPainter&)>& draw, int side);

// The × of the shell's close buttons (a tab's, the About window's), 8 points square.
QIcon closeCrossIcon();

}  // namespace velvik
