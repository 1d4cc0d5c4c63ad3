#pragma once

#include <QColor>

namespace velvik::shellColors {

// The grey of the palette, the options bar, the inspector and the tab bar: 222/255.
inline QColor paneGrey() {
    return QColor(222, 222, 222);
}

// The thin separator lines between panes.
inline QColor divider() {
    return QColor(0, 0, 0, 40);
}

}  // namespace velvik::shellColors
