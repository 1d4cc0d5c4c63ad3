#pragma once

#include <QMenu>

namespace velvik {

// The menu of a tool group's variants: each item shows, left to right, a check mark when it is
// the current tool, the tool's icon and its name. The check mark has its own column, so the
// icon of the current tool is drawn exactly as the others.
class VariantMenu : public QMenu {
    Q_OBJECT

public:
    using QMenu::QMenu;

    // Where an item drawn in itemRect (the menu's actionGeometry) shows its check mark and its
    // icon.
    static QRect checkMarkRect(const QRect& itemRect);
    static QRect iconRect(const QRect& itemRect);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velvik
