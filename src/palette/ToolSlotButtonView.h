#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "engine/Tool.h"
#include "engine/ToolSlot.h"
#include "palette/HoldTimer.h"

class QMenu;

namespace velvik {

class ToolState;

// The square button of one palette cell: a bevelled 36 x 36 square with the icon of the tool
// the cell stands for, sunken while that cell's tool is current.
//
// A press on a single-tool cell selects its tool at once and again on release. A press on a
// group cell selects nothing at first: released before the hold delay (0.3 s) it selects the
// cell's remembered variant (or the group's first tool); held for the delay it pops up a menu
// of the group's tools beside the button's top-right corner, with a check mark on the current
// tool. Choosing an item remembers it for the cell and selects it; dismissing the menu changes
// nothing, and the release that ends that press does nothing either. While disabled the
// button ignores the mouse.
//
// The owner (ToolSlotButton) sets the slot, the tool state and the disabled flag and calls
// updateAppearance on every change of what the cell shows; the button keeps no selection state
// of its own. The tool state must outlive the button.
class ToolSlotButtonView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHoldDelay{300};

    explicit ToolSlotButtonView(HoldTimerFactory holdTimers = qtHoldTimerFactory(),
                                QWidget* parent = nullptr);
    ~ToolSlotButtonView() override;

    void setSlot(const ToolSlot& slot) { slot_ = slot; }
    void setToolState(ToolState* toolState) { toolState_ = toolState; }
    // While disabled the button ignores the mouse; disabling it drops a pending hold.
    void setDisabled(bool disabled);
    bool isDisabled() const { return isDisabled_; }

    // Shows tool's icon, sunken when selected.
    void updateAppearance(Tool tool, bool selected);
    Tool shownTool() const { return tool_; }
    bool isShownSelected() const { return selected_; }

    // The variant menu of the current press while it is open; null otherwise.
    QMenu* variantMenu() const;
    bool isHoldPending() const { return holdTimer_->isPending(); }

    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void beginPress();
    void endPress();
    void showVariantMenu();
    void selectVariant(Tool tool);

    std::unique_ptr<HoldTimer> holdTimer_;
    std::optional<ToolSlot> slot_;
    ToolState* toolState_ = nullptr;
    bool isDisabled_ = false;
    bool didShowMenu_ = false;
    Tool tool_ = Tool::hand;
    bool selected_ = false;
    QPointer<QMenu> variantMenu_;
};

}  // namespace velvik
