#pragma once

#include <QAbstractButton>
#include <QStringList>

namespace velvik {

// A borderless button that shows a small pixel-art image at its natural size: one logical
// pixel per character of the rows ('#' black, 'o' white, anything else clear), never
// smoothed, so it stays sharp at any whole device pixel ratio. The button is exactly the
// image's size.
class PixelArtButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PixelArtButton(QStringList rows, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Two arrows bending from the top-left to the bottom-right corner: swap the colours.
    static QStringList swapColorsArt();
    // A small black square over a white one: the default colours.
    static QStringList resetColorsArt();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList rows_;
};

}  // namespace velvik
