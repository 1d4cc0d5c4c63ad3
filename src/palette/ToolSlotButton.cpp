/*
 * Binds one slot to the shared tool state. Both of the state's signals and setDocument end in
 * refresh, which works out the tool and the selection afresh and pushes them to the tooltip and
 * the view. Clicks go the other way: the view writes to the tool state, and the cell hears of the
 * change through those signals.
 */
#include "palette/ToolSlotButton.h"

#include <algorithm>

#include "engine/Document.h"
#include "engine/ToolState.h"
#include "palette/ToolSlotButtonView.h"
#include "palette/VariantTriangle.h"

namespace velvik {

ToolSlotButton::ToolSlotButton(const ToolSlot& slot, ToolState& toolState,
                               HoldTimerFactory holdTimers, QWidget* parent)
    : QWidget(parent),
      slot_(slot),
      toolState_(toolState),
      view_(new ToolSlotButtonView(std::move(holdTimers), this)) {
    setFixedSize(36, 36);
    view_->setSlot(slot_);
    view_->setToolState(&toolState_);
    if (slot_.isGroup()) {
        auto* triangle = new VariantTriangle(this);
        // 36 - 9 puts the triangle at (27, 27), flush with the bottom right corner and above the
        // view, which paints the whole cell.
        triangle->move(width() - triangle->width(), height() - triangle->height());
        triangle->raise();
    }
    connect(&toolState_, &ToolState::toolStackChanged, this, &ToolSlotButton::refresh);
    connect(&toolState_, &ToolState::selectedVariantsChanged, this, &ToolSlotButton::refresh);
    refresh();
}

// A destroyed document clears document_ by itself, but the view is disabled only by the next
// refresh, so the owner must then pass null here.
void ToolSlotButton::setDocument(Document* document) {
    document_ = document;
    refresh();
}

Tool ToolSlotButton::activeTool() const {
    if (slot_.isGroup()) {
        const ToolVariants& remembered = toolState_.selectedVariants();
        if (const auto found = remembered.find(slot_.id()); found != remembered.end())
            return found->second;
    }
    return slot_.tools().front();
}

bool ToolSlotButton::isSelected() const {
    if (document_.isNull())
        return false;
    const std::vector<Tool>& tools = slot_.tools();
    return std::find(tools.begin(), tools.end(), toolState_.currentTool()) != tools.end();
}

QString ToolSlotButton::tooltipText() const {
    const Tool tool = activeTool();
    QString text = displayName(tool);
    if (const std::optional<QString> key = shortcutKey(tool))
        text += QStringLiteral(" (") + *key + QLatin1Char(')');
    return text;
}

void ToolSlotButton::refresh() {
    // The tooltip sits on the cell; the button passes tooltip requests up to it.
    setToolTip(tooltipText());
    view_->setDisabled(document_.isNull());
    view_->updateAppearance(activeTool(), isSelected());
}

}  // namespace velvik
