/*
 * Supplies the parts of the options row that need no template: the layout, the hookup of a
 * finished control and the slider specs. The templates addSlider and addToggle build a control and
 * then pass it to addControl.
 */
#include "palette/ToolOptionsView.h"

#include <QHBoxLayout>

namespace velvik {

ToolOptionsView::ToolOptionsView(ToolState& toolState, QWidget* parent)
    : QWidget(parent), toolState_(toolState), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
}

void ToolOptionsView::addControl(QWidget* control, void (ToolState::*changed)(),
                                 std::function<void()> show) {
    layout_->addWidget(control, 0, Qt::AlignVCenter);
    // The control is the connection's context object, so deleting it ends the connection and show
    // cannot run on a dead widget.
    connect(&toolState_, changed, control, std::move(show));
}

namespace OptionSliders {

// The brush and the eraser both use this spec and the next one, so a change here alters both rows.
OptionSliderSpec size() {
    return {QStringLiteral("Size:"), 1, 500, false, 100, 50, 1, QStringLiteral("px")};
}

OptionSliderSpec hardness() {
    return {QStringLiteral("Hardness:"), 0, 1, false, 80, 40, 100, QStringLiteral("%")};
}

OptionSliderSpec flow() {
    return {QStringLiteral("Flow:"), 0.01f, 1, false, 80, 40, 100, QStringLiteral("%")};
}

OptionSliderSpec feather() {
    return {QStringLiteral("Feather:"), 0, 100, false, 100, 50, 1, QStringLiteral("px")};
}

OptionSliderSpec tolerance() {
    return {QStringLiteral("Tolerance:"), 0, 255, true, 100, 30, 1, QString()};
}

}  // namespace OptionSliders
}  // namespace velvik
