#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace velvik {

// The look shared by the palette, the options bar and the colour picker. Sizes are in logical
// pixels (one design point each), so fonts are given in pixels, not in typographic points that
// would grow with the screen's dots per inch.
namespace PaletteStyle {

// The grey behind the palette and the options bar (222/255 in each channel).
inline const QColor kPaneGrey{222, 222, 222};

// The application font at the given pixel size.
QFont systemFont(int pixelSize);
// The system's fixed-pitch font at the given pixel size.
QFont monospacedFont(int pixelSize);
// The bold title font of the options bar's header.
QFont headlineFont();
// Draws the widget's text in the secondary (dimmer) text colour.
void makeSecondary(QWidget* widget);
// A 1-pixel mid-grey line: a horizontal divider (as wide as its layout gives it) or a vertical
// one of the given length.
QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent, int length = 0);

}  // namespace PaletteStyle
}  // namespace velvik
