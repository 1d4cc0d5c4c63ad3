#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QLabel>
#include <QWidget>

namespace velvik::panels {

// Gives a widget's text the colour (the dimmed caption colour, say).
void setTextColor(QWidget& widget, const QColor& color);

// The look every list of the inspector shares: no frame, no horizontal scroller, the
// inspector's grey behind the rows.
void applyListStyle(QAbstractScrollArea& list);

// A 1-point horizontal divider line between the inspector's sections.
QWidget* makeDivider(QWidget* parent);

// A one-line label that shortens its text in the middle with an ellipsis when it does not fit,
// keeping the start and the end (a file's extension) visible.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as the label shows it at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velvik::panels
