#include "palette/VariantMenu.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>

namespace velvik {
namespace {

constexpr int kItemMargin = 4;
constexpr int kCheckMarkSide = 12;
constexpr int kItemIconSide = 16;
constexpr int kCheckToIconGap = 4;
// The leading column, check mark and icon together; the style puts the title after it.
constexpr int kLeadingColumn = kItemMargin + kCheckMarkSide + kCheckToIconGap + kItemIconSide;

QRect centredInItem(const QRect& itemRect, int x, int side) {
    return QRect(itemRect.x() + x, itemRect.y() + (itemRect.height() - side) / 2, side, side);
}

// A tick filling most of rect.
void drawCheckMark(QPainter& painter, const QRectF& rect, const QColor& colour) {
    QPainterPath tick;
    tick.moveTo(rect.left() + 0.15 * rect.width(), rect.top() + 0.55 * rect.height());
    tick.lineTo(rect.left() + 0.4 * rect.width(), rect.top() + 0.8 * rect.height());
    tick.lineTo(rect.left() + 0.88 * rect.width(), rect.top() + 0.2 * rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    painter.restore();
}

}  // namespace

QRect VariantMenu::checkMarkRect(const QRect& itemRect) {
    return centredInItem(itemRect, kItemMargin, kCheckMarkSide);
}

QRect VariantMenu::iconRect(const QRect& itemRect) {
    return centredInItem(itemRect, kItemMargin + kCheckMarkSide + kCheckToIconGap, kItemIconSide);
}

void VariantMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // The style draws the item's background and title after a leading column left empty;
    // the check mark and the icon are drawn into it here. Left to the style, a checked item
    // with an icon would get a frame around its icon instead of a check mark.
    option->icon = QIcon();
    option->checkType = QStyleOptionMenuItem::NotCheckable;
    option->checked = false;
    option->maxIconWidth = kLeadingColumn;
}

void VariantMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    QPainter painter(this);
    for (QAction* action : actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QRect item = actionGeometry(action);
        if (!event->rect().intersects(item))
            continue;
        const bool highlighted = action == activeAction() && action->isEnabled();
        if (action->isChecked()) {
            const QPalette::ColorRole role =
                highlighted ? QPalette::HighlightedText : QPalette::Text;
            const QPalette::ColorGroup group =
                action->isEnabled() ? QPalette::Active : QPalette::Disabled;
            drawCheckMark(painter, checkMarkRect(item), palette().color(group, role));
        }
        if (!action->icon().isNull()) {
            const QIcon::Mode mode = !action->isEnabled() ? QIcon::Disabled
                                     : highlighted        ? QIcon::Active
                                                          : QIcon::Normal;
            action->icon().paint(&painter, iconRect(item), Qt::AlignCenter, mode);
        }
    }
}

}  // namespace velvik
