/*
 * Paints a button from rows of text and takes its size from the same rows. The constructor stores
 * the rows and fixes the size once, and paintEvent then walks them on every repaint. The two art
 * functions at the end supply ready-made rows in the alphabet that paintEvent understands.
 */
#include "palette/PixelArtButton.h"

#include <QPainter>

#include <algorithm>

namespace velvik {

PixelArtButton::PixelArtButton(QStringList rows, QWidget* parent)
    : QAbstractButton(parent), rows_(std::move(rows)) {
    setFocusPolicy(Qt::NoFocus);
    // The size is computed from rows_, so this must run after the initialiser list has filled it.
    setFixedSize(sizeHint());
}

QSize PixelArtButton::sizeHint() const {
    qsizetype width = 0;
    // The widest row sets the width, so shorter rows are allowed and stay clear on the right. Ten
    // rows of ten characters give 10 x 10, and an empty list gives 0 x 0.
    for (const QString& row : rows_)
        width = std::max(width, row.size());
    return QSize(static_cast<int>(width), static_cast<int>(rows_.size()));
}

void PixelArtButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int y = 0; y < rows_.size(); ++y) {
        const QString& row = rows_[y];
        for (int x = 0; x < row.size(); ++x) {
            // There is no final else: any other character paints nothing, and the background shows
            // through.
            if (row[x] == u'#')
                painter.fillRect(QRect(x, y, 1, 1), Qt::black);
            else if (row[x] == u'o')
                painter.fillRect(QRect(x, y, 1, 1), Qt::white);
        }
    }
}

QStringList PixelArtButton::swapColorsArt() {
    return {
        QStringLiteral("..#......."), QStringLiteral(".##......."), QStringLiteral("########.."),
        QStringLiteral(".##....#.."), QStringLiteral("..#....#.."), QStringLiteral(".......#.."),
        QStringLiteral(".......#.."), QStringLiteral(".....#####"), QStringLiteral("......###."),
        QStringLiteral(".......#.."),
    };
}

QStringList PixelArtButton::resetColorsArt() {
    return {
        QStringLiteral("######...."), QStringLiteral("######...."), QStringLiteral("######...."),
        QStringLiteral("######...."), QStringLiteral("##########"), QStringLiteral("######ooo#"),
        QStringLiteral("....#oooo#"), QStringLiteral("....#oooo#"), QStringLiteral("....#oooo#"),
        QStringLiteral("....######"),
    };
}

}  // namespace velvik
