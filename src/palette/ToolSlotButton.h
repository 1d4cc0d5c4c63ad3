#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/Tool.h"
#include "engine/ToolSlot.h"
#include "palette/HoldTimer.h"

namespace velvik {

class Document;
class ToolSlotButtonView;
class ToolState;

// One cell of the tool palette: the slot's button, the corner triangle of a group cell, and
// the cell's tooltip ("Rectangle Select (M)"), all following the tool state and whether a
// document is open.
//
// The cell shows its active tool: the single tool, or the variant remembered for a group (its
// first tool when none is). It is selected while a document is open and the current tool is
// one of the cell's tools. Without a document the button ignores the mouse. The tool state
// must outlive the cell.
class ToolSlotButton : public QWidget {
    Q_OBJECT

public:
    ToolSlotButton(const ToolSlot& slot, ToolState& toolState,
                   HoldTimerFactory holdTimers = qtHoldTimerFactory(), QWidget* parent = nullptr);

    // The active document, or null; not owned.
    void setDocument(Document* document);

    const ToolSlot& slot() const { return slot_; }
    Tool activeTool() const;
    bool isSelected() const;
    // The display name of the active tool, with its key in brackets when it has one.
    QString tooltipText() const;

    ToolSlotButtonView* buttonView() const { return view_; }

private:
    void refresh();

    ToolSlot slot_;
    ToolState& toolState_;
    QPointer<Document> document_;
    ToolSlotButtonView* view_;
};

}  // namespace velvik
