#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velvik {

// The editor's tools. The raw value of a tool is its case name ("polygonalLassoSelect").
enum class Tool {
    hand,
    move,
    rectangleSelect,
    ellipseSelect,
    lassoSelect,
    polygonalLassoSelect,
    magicWand,
    brush,
    eraser,
    eyedropper,
    zoom,
    freeTransform,
};

// Every tool, in the order above.
inline constexpr std::array<Tool, 12> kAllTools = {
    Tool::hand,          Tool::move,        Tool::rectangleSelect,
    Tool::ellipseSelect, Tool::lassoSelect, Tool::polygonalLassoSelect,
    Tool::magicWand,     Tool::brush,       Tool::eraser,
    Tool::eyedropper,    Tool::zoom,        Tool::freeTransform};

QString rawValue(Tool tool);
// The tool whose raw value is exactly raw (case-sensitive), or none.
std::optional<Tool> toolFromRawValue(const QString& raw);
// The name shown in the palette and menus ("Polygonal Lasso Select").
QString displayName(Tool tool);
// The one-letter key that selects the tool; none for freeTransform.
std::optional<QString> shortcutKey(Tool tool);
// The symbol name of the tool's icon.
QString iconName(Tool tool);

}  // namespace velvik
