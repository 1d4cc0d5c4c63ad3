/*
 * Styles the inspector's text, lists and dividers by changing single roles in a copy of the
 * widget's palette, and paints a label that is shortened only while drawing, so text() stays
 * whole.
 */
#include "panels/PanelWidgets.h"

#include <QFrame>
#include <QPainter>

#include "panels/PanelStyle.h"

namespace velvik::panels {

void setTextColor(QWidget& widget, const QColor& color) {
    QPalette colors = widget.palette();
    colors.setColor(QPalette::WindowText, color);
    widget.setPalette(colors);
}

void applyListStyle(QAbstractScrollArea& list) {
    list.setFrameShape(QFrame::NoFrame);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colors = list.palette();
    colors.setColor(QPalette::Base, panelBackgroundColor());
    colors.setColor(QPalette::Window, panelBackgroundColor());
    list.setPalette(colors);
}

QWidget* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The frame has no shape of its own; the line is visible only because its background is filled
    // with the Window colour.
    line->setAutoFillBackground(true);
    QPalette colors = line->palette();
    colors.setColor(QPalette::Window, QColor(196, 196, 196));
    line->setPalette(colors);
    return line;
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    // QLabel's own minimum is the width of the whole text, which would keep a layout from making
    // the label narrow enough to need the ellipsis.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("W…W")),
                 QLabel::minimumSizeHint().height());
}

QString MiddleElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine,
                     shownText());
}

}  // namespace velvik::panels
