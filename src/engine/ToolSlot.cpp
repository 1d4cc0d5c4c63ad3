/*
 * Builds the palette's fixed cells once, on first use, and derives each cell's id from its tools.
 */
#include "engine/ToolSlot.h"

#include <QStringList>

namespace velvik {

const std::vector<ToolSlot>& ToolSlot::paletteSlots() {
    static const std::vector<ToolSlot> cells = {
        single(Tool::hand),
        single(Tool::move),
        group({Tool::rectangleSelect, Tool::ellipseSelect}),
        group({Tool::lassoSelect, Tool::polygonalLassoSelect}),
        single(Tool::magicWand),
        single(Tool::eyedropper),
        single(Tool::zoom),
    };
    return cells;
}

// Order counts: the lasso group gives "lassoSelect-polygonalLassoSelect", and reordering it would
// change the key of its remembered variant.
QString ToolSlot::id() const {
    QStringList parts;
    for (const Tool tool : tools_)
        parts << rawValue(tool);
    return parts.join(QLatin1Char('-'));
}

}  // namespace velvik
