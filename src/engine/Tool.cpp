/*
 * Answers each question about a tool from one constant table, indexed by the enum's numeric value.
 * Going from text back to a tool searches the same raw values, so the two directions agree.
 */
#include "engine/Tool.h"

namespace velvik {
namespace {

struct ToolInfo {
    const char* rawValue;
    const char* displayName;
    const char* shortcutKey;  // null when the tool has none
    const char* iconName;
};

// Indexed by the tool's position in kAllTools.
constexpr std::array<ToolInfo, kAllTools.size()> kToolInfo = {{
    {"hand", "Hand", "H", "hand.raised"},
    {"move", "Move", "V", "arrow.up.and.down.and.arrow.left.and.right"},
    {"rectangleSelect", "Rectangle Select", "M", "rectangle.dashed"},
    {"ellipseSelect", "Ellipse Select", "M", "circle.dashed"},
    {"lassoSelect", "Lasso Select", "L", "lasso"},
    {"polygonalLassoSelect", "Polygonal Lasso Select", "L", "skew"},
    {"magicWand", "Magic Wand", "W", "wand.and.stars"},
    {"brush", "Brush", "B", "paintbrush"},
    {"eraser", "Eraser", "E", "eraser"},
    {"eyedropper", "Eyedropper", "I", "eyedropper"},
    {"zoom", "Zoom", "Z", "magnifyingglass"},
    {"freeTransform", "Free Transform", nullptr, "arrow.up.left.and.arrow.down.right"},
}};

// The cast is the row number: Tool::move is 1 and reads the second row. tool must be a declared
// enumerator, and a tool inserted into the enum needs its row at the same place, or the later
// tools read a neighbour's data.
const ToolInfo& info(Tool tool) {
    return kToolInfo[static_cast<std::size_t>(tool)];
}

}  // namespace

QString rawValue(Tool tool) {
    return QString::fromLatin1(info(tool).rawValue);
}

std::optional<Tool> toolFromRawValue(const QString& raw) {
    for (const Tool tool : kAllTools) {
        if (raw == QLatin1String(info(tool).rawValue))
            return tool;
    }
    return std::nullopt;
}

QString displayName(Tool tool) {
    return QString::fromLatin1(info(tool).displayName);
}

std::optional<QString> shortcutKey(Tool tool) {
    const char* key = info(tool).shortcutKey;
    // Without this test a null key would come back as a present but null string, not as none.
    if (key == nullptr)
        return std::nullopt;
    return QString::fromLatin1(key);
}

QString iconName(Tool tool) {
    return QString::fromLatin1(info(tool).iconName);
}

}  // namespace velvik
