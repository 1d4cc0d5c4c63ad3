/*
 * Derives the inspector's text styles from the application's font at each call, changing the pixel
 * size and, for headlines, the weight.
 */
#include "panels/PanelStyle.h"

#include <QApplication>

namespace velvik::panels {

QFont headlineFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

QFont captionFont() {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QFont rowNameFont() {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

}  // namespace velvik::panels
