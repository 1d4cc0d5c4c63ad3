#include "palette/ToolSlotButtonView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "engine/ToolState.h"
#include "palette/ToolIcon.h"
#include "palette/VariantMenu.h"

namespace velvik {
namespace {

const QColor kLightBorder = QColor::fromRgbF(0.667f, 0.667f, 0.667f);
const QColor kDarkBorder = QColor::fromRgbF(0.333f, 0.333f, 0.333f);
const QColor kBackground = QColor::fromRgbF(0.937f, 0.937f, 0.937f);
const QColor kSelectedBackground = kLightBorder;

constexpr int kIconSide = 16;

}  // namespace

ToolSlotButtonView::ToolSlotButtonView(HoldTimerFactory holdTimers, QWidget* parent)
    : QWidget(parent), holdTimer_(holdTimers()) {
    setFixedSize(36, 36);
}

ToolSlotButtonView::~ToolSlotButtonView() {
    // The menu's handlers refer to this button.
    delete variantMenu_.data();
}

void ToolSlotButtonView::setDisabled(bool disabled) {
    isDisabled_ = disabled;
    // The document closed during a press: no menu may open over the faded palette.
    if (disabled)
        holdTimer_->cancel();
}

QMenu* ToolSlotButtonView::variantMenu() const {
    return variantMenu_;
}

void ToolSlotButtonView::updateAppearance(Tool tool, bool selected) {
    if (tool == tool_ && selected == selected_)
        return;
    tool_ = tool;
    selected_ = selected;
    update();
}

void ToolSlotButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), selected_ ? kSelectedBackground : kBackground);

    // Light lines along the bottom and right edges; dark ones along the top and left when
    // sunken. Each 1-pixel line covers the outermost row or column exactly.
    painter.fillRect(QRect(0, h - 1, w, 1), kLightBorder);
    painter.fillRect(QRect(w - 1, 0, 1, h), kLightBorder);
    if (selected_) {
        painter.fillRect(QRect(0, 0, w, 1), kDarkBorder);
        painter.fillRect(QRect(0, 0, 1, h), kDarkBorder);
    }

    // A sunken icon moves right and down by one device pixel (half a pixel on a double-density
    // screen), so it stays sharp.
    const double nudge = selected_ ? 1.0 / std::max<qreal>(1, std::floor(devicePixelRatioF())) : 0;
    const QRectF iconBox((w - kIconSide) / 2 + nudge, (h - kIconSide) / 2 + nudge, kIconSide,
                         kIconSide);
    ToolIcon::paint(painter, tool_, iconBox);
}

void ToolSlotButtonView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    beginPress();
}

void ToolSlotButtonView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    endPress();
}

void ToolSlotButtonView::beginPress() {
    if (isDisabled_)
        return;
    didShowMenu_ = false;
    if (!slot_ || toolState_ == nullptr)
        return;
    if (!slot_->isGroup()) {
        toolState_->selectTool(slot_->tools().front());
        return;
    }
    QPointer<ToolSlotButtonView> self(this);
    holdTimer_->start(kHoldDelay, [self] {
        if (self)
            self->showVariantMenu();
    });
}

void ToolSlotButtonView::endPress() {
    if (isDisabled_)
        return;
    holdTimer_->cancel();
    if (didShowMenu_)
        return;
    if (!slot_ || toolState_ == nullptr)
        return;
    if (!slot_->isGroup()) {
        toolState_->selectTool(slot_->tools().front());
        return;
    }
    const ToolVariants& remembered = toolState_->selectedVariants();
    const auto found = remembered.find(slot_->id());
    toolState_->selectTool(found != remembered.end() ? found->second : slot_->tools().front());
}

void ToolSlotButtonView::showVariantMenu() {
    didShowMenu_ = true;
    if (!slot_ || toolState_ == nullptr)
        return;
    delete variantMenu_.data();
    auto* menu = new VariantMenu(this);
    // Gone once closed, whether an item was chosen (its trigger comes first) or not.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    const Tool current = toolState_->currentTool();
    for (const Tool tool : slot_->tools()) {
        QAction* item = menu->addAction(ToolIcon::icon(tool), displayName(tool));
        item->setCheckable(tool == current);
        item->setChecked(tool == current);
        connect(item, &QAction::triggered, this, [this, tool] { selectVariant(tool); });
    }
    variantMenu_ = menu;
    // Its top-left corner at the button's top-right corner, beside the button.
    menu->popup(mapToGlobal(QPoint(width(), 0)));
}

void ToolSlotButtonView::selectVariant(Tool tool) {
    if (!slot_ || toolState_ == nullptr)
        return;
    toolState_->setSelectedVariant(slot_->id(), tool);
    toolState_->selectTool(tool);
}

}  // namespace velvik
