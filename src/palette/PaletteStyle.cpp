/*
 * Builds the fonts, dimmed text and divider lines used by other widgets. Fonts and palettes are
 * copied from current settings, altered, then returned or set, so no state is kept between calls.
 */
#include "palette/PaletteStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace velvik::PaletteStyle {

QFont systemFont(int pixelSize) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

QFont monospacedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

QFont headlineFont() {
    QFont font = systemFont(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

void makeSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    // Black at half strength, as secondary labels are drawn over the light greys here.
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 128));
    // Labels draw with WindowText and entry widgets with Text, so both roles are dimmed.
    palette.setColor(QPalette::Text, QColor(0, 0, 0, 128));
    widget->setPalette(palette);
}

QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent, int length) {
    auto* line = new QWidget(parent);
    // A plain QWidget does not fill its background by itself; without this the line would not
    // show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 40));
    line->setPalette(palette);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
        // The layout decides the width here, so length matters only for a vertical line.
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        line->setFixedSize(1, length);
    }
    return line;
}

}  // namespace velvik::PaletteStyle
