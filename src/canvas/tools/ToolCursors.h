#pragma once

#include <QCursor>

namespace velvik {

// The canvas tools' own cursors, drawn in code: each is made the first time it is asked for
// and then kept for the rest of the process, so every call returns the same object. Each is
// drawn in white 3 pixels wide with the same lines in black 1 pixel wide over it, so it shows
// on light and dark pixels alike. Main thread only (a QGuiApplication must exist).
namespace ToolCursors {

const QCursor& zoomIn();              // 17 x 17, hot spot (6, 6)
const QCursor& zoomOut();             // the same lens without the vertical bar
const QCursor& rotate();              // 20 x 20, hot spot (10, 10)
const QCursor& move();                // 20 x 20, hot spot (10, 10)
const QCursor& addSelection();        // 17 x 17 crosshair with a plus, hot spot (8, 8)
const QCursor& subtractSelection();   // ... with a minus
const QCursor& intersectSelection();  // ... with a cross

}  // namespace ToolCursors
}  // namespace velvik
