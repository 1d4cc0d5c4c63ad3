/*
 * Checks the fixed strings tied to the tools and the make-up of the palette's slots. The tool
 * table drives one test in both directions, from tool to text and from raw value back to tool,
 * while the slot tests read the list from ToolSlot::paletteSlots().
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "engine/Tool.h"
#include "engine/ToolSlot.h"

namespace velvik {
namespace {

struct ToolCase {
    Tool tool;
    const char* raw;
    const char* displayName;
    const char* shortcut;  // null: none
};

// Rows must keep the order of kAllTools, which the test compares with them. Tools of one slot
// share a key, such as M for rectangleSelect and ellipseSelect.
const ToolCase kToolCases[] = {
    {Tool::hand, "hand", "Hand", "H"},
    {Tool::move, "move", "Move", "V"},
    {Tool::rectangleSelect, "rectangleSelect", "Rectangle Select", "M"},
    {Tool::ellipseSelect, "ellipseSelect", "Ellipse Select", "M"},
    {Tool::lassoSelect, "lassoSelect", "Lasso Select", "L"},
    {Tool::polygonalLassoSelect, "polygonalLassoSelect", "Polygonal Lasso Select", "L"},
    {Tool::magicWand, "magicWand", "Magic Wand", "W"},
    {Tool::brush, "brush", "Brush", "B"},
    {Tool::eraser, "eraser", "Eraser", "E"},
    {Tool::eyedropper, "eyedropper", "Eyedropper", "I"},
    {Tool::zoom, "zoom", "Zoom", "Z"},
    {Tool::freeTransform, "freeTransform", "Free Transform", nullptr},
};

TEST(ToolTest, NamesKeysAndRawValuesRoundTrip) {
    std::vector<Tool> tableOrder;
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.raw);
        tableOrder.push_back(c.tool);
        EXPECT_EQ(rawValue(c.tool), QString(c.raw));
        EXPECT_EQ(toolFromRawValue(c.raw), c.tool);
        EXPECT_EQ(displayName(c.tool), QString(c.displayName));
        if (c.shortcut) {
            EXPECT_EQ(shortcutKey(c.tool), QString(c.shortcut));
        } else {
            // Having no shortcut is an empty optional, not an empty string.
            EXPECT_FALSE(shortcutKey(c.tool).has_value());
        }
        EXPECT_FALSE(iconName(c.tool).isEmpty());
    }
    // Catches a tool that is in kAllTools but has no row, which the loop alone would miss.
    EXPECT_EQ(std::vector<Tool>(kAllTools.begin(), kAllTools.end()), tableOrder);
}

TEST(ToolTest, OtherStringsNameNoTool) {
    // Matching is exact: a different case, a trailing space or part of a name finds nothing.
    for (const char* raw : {"PolygonalLassoSelect", "lasso", "", "hand ", "Hand"}) {
        EXPECT_FALSE(toolFromRawValue(raw).has_value()) << raw;
    }
}

TEST(ToolSlotTest, PaletteCellsAndTheirIds) {
    const std::vector<ToolSlot>& cells = ToolSlot::paletteSlots();
    QStringList ids;
    for (const ToolSlot& cell : cells)
        ids << cell.id();
    EXPECT_EQ(ids,
              QStringList({"hand", "move", "rectangleSelect-ellipseSelect",
                           "lassoSelect-polygonalLassoSelect", "magicWand", "eyedropper", "zoom"}));
    EXPECT_TRUE(cells[2].isGroup());
    EXPECT_EQ(cells[3].tools(), (std::vector<Tool>{Tool::lassoSelect, Tool::polygonalLassoSelect}));
    EXPECT_FALSE(cells[0].isGroup());
}

TEST(ToolSlotTest, BrushEraserAndFreeTransformHaveNoCell) {
    // Goes through tools() so that members of a group are checked as well as single cells.
    for (const ToolSlot& cell : ToolSlot::paletteSlots()) {
        for (const Tool tool : cell.tools()) {
            EXPECT_NE(tool, Tool::brush);
            EXPECT_NE(tool, Tool::eraser);
            EXPECT_NE(tool, Tool::freeTransform);
        }
    }
}

}  // namespace
}  // namespace velvik
