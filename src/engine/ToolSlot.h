#pragma once

#include <QString>

#include <vector>

#include "engine/Tool.h"

namespace velvik {

// One cell of the tool palette: a single tool, or a group of variants in menu order.
class ToolSlot {
public:
    static ToolSlot single(Tool tool) { return ToolSlot(false, {tool}); }
    // tools must not be empty.
    static ToolSlot group(std::vector<Tool> tools) { return ToolSlot(true, std::move(tools)); }

    // The palette's seven cells, top to bottom.
    static const std::vector<ToolSlot>& paletteSlots();

    bool isGroup() const { return isGroup_; }
    // The cell's tool (single) or its variants (group).
    const std::vector<Tool>& tools() const { return tools_; }
    // The key under which the cell's chosen variant is remembered: the tool's raw value, or
    // the group's raw values joined with "-".
    QString id() const;

    friend bool operator==(const ToolSlot&, const ToolSlot&) = default;

private:
    ToolSlot(bool isGroup, std::vector<Tool> tools) : isGroup_(isGroup), tools_(std::move(tools)) {}

    bool isGroup_;
    std::vector<Tool> tools_;
};

}  // namespace velvik
