/*
 * Shows one centred, wrapping caption on a flat background, with a side fixed only when its given
 * size is above zero.
 */
#include "app/PanePlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ShellColors.h"

namespace velvik {

PanePlaceholder::PanePlaceholder(const QString& caption, int fixedWidth, int fixedHeight,
                                 QWidget* parent)
    : QWidget(parent), caption_(new QLabel(caption, this)) {
    // Needed for the Window colour set below to be painted; a plain child widget otherwise lets
    // its parent's background show through.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, shellColors::paneGrey());
    setPalette(palette);
    if (fixedWidth > 0)
        setFixedWidth(fixedWidth);
    if (fixedHeight > 0)
        setFixedHeight(fixedHeight);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    caption_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
}

void PanePlaceholder::setCaption(const QString& caption) {
    caption_->setText(caption);
}

}  // namespace velvik
