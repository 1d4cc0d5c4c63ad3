#pragma once

#include <QWidget>

namespace velvik {

class ColorSwatch;
class PixelArtButton;

// The colour area under the palette's tool grid: the background swatch behind and below-right
// of the foreground swatch, the swap button at the top-right corner and the reset button at
// the bottom-left, in a 60 x 60 square with 16 pixels of room below. It only shows colours
// and reports clicks; the palette decides what they do.
class ColorSwatchArea : public QWidget {
    Q_OBJECT

public:
    explicit ColorSwatchArea(QWidget* parent = nullptr);

    void setColors(const QColor& foreground, const QColor& background);

    ColorSwatch* foregroundSwatch() const { return foreground_; }
    ColorSwatch* backgroundSwatch() const { return background_; }
    PixelArtButton* swapButton() const { return swap_; }
    PixelArtButton* resetButton() const { return reset_; }

Q_SIGNALS:
    void foregroundClicked();
    void backgroundClicked();
    void swapClicked();
    void resetClicked();

private:
    ColorSwatch* background_;
    ColorSwatch* foreground_;
    PixelArtButton* swap_;
    PixelArtButton* reset_;
};

}  // namespace velvik
