/*
 * Arranges two overlapping swatches and two small buttons around the centre of a square. Colours
 * flow down through setColors to the swatches, and child clicks flow up as this widget's own
 * signals, so owners need not connect to the children.
 */
#include "palette/ColorSwatchArea.h"

#include "palette/ColorSwatch.h"
#include "palette/PixelArtButton.h"

namespace velvik {
namespace {

constexpr int kSide = 60;

// Places child with its centre moved by offset from the centre of the 60 x 60 square.
void placeCentred(QWidget* child, QPoint offset) {
    const QPoint centre(kSide / 2 + offset.x(), kSide / 2 + offset.y());
    // Reads the child's current size, so that must be set beforehand. A 30-pixel swatch offset by
    // 7 has its centre at 37 and its left edge at 37 - 15 = 22.
    child->move(centre.x() - child->width() / 2, centre.y() - child->height() / 2);
}

}  // namespace

// Siblings stack in creation order, which follows the header's member order and not this list, so
// background_ must stay declared before foreground_.
ColorSwatchArea::ColorSwatchArea(QWidget* parent)
    : QWidget(parent),
      background_(new ColorSwatch(this)),
      foreground_(new ColorSwatch(this)),
      swap_(new PixelArtButton(PixelArtButton::swapColorsArt(), this)),
      reset_(new PixelArtButton(PixelArtButton::resetColorsArt(), this)) {
    setFixedSize(kSide, kSide + 16);
    // Back to front: background swatch, foreground swatch, swap, reset.
    placeCentred(background_, QPoint(7, 7));
    placeCentred(foreground_, QPoint(-7, -7));
    placeCentred(swap_, QPoint(19, -19));
    placeCentred(reset_, QPoint(-19, 19));
    setColors(Qt::black, Qt::white);

    swap_->setToolTip(QStringLiteral("Swap Colors (X)"));
    reset_->setToolTip(QStringLiteral("Reset Colors (D)"));
    connect(foreground_, &ColorSwatch::clicked, this, &ColorSwatchArea::foregroundClicked);
    connect(background_, &ColorSwatch::clicked, this, &ColorSwatchArea::backgroundClicked);
    connect(swap_, &PixelArtButton::clicked, this, &ColorSwatchArea::swapClicked);
    connect(reset_, &PixelArtButton::clicked, this, &ColorSwatchArea::resetClicked);
}

void ColorSwatchArea::setColors(const QColor& foreground, const QColor& background) {
    foreground_->setColor(foreground);
    background_->setColor(background);
}

}  // namespace velvik
