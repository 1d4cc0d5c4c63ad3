#pragma once

#include <QString>

namespace velvik {

// The Canvas Size anchor grid: 3 x 3 cells, row 0 at the top and column 0 at the left; the
// anchor (anchorX, anchorY, each -1, 0 or +1) is the cell at row anchorY + 1, column
// anchorX + 1. Cell tags run row by row: tag = row x 3 + column.

// The symbol a cell shows: "●" on the anchor, an arrow pointing from the cell towards the
// anchor on its eight neighbours, "·" on cells two rows or columns away.
QString anchorCellSymbol(int row, int column, int anchorX, int anchorY);

// The anchor a click on the cell with the tag (0...8) chooses.
constexpr int anchorXOfTag(int tag) {
    return tag % 3 - 1;
}
constexpr int anchorYOfTag(int tag) {
    return tag / 3 - 1;
}

}  // namespace velvik
