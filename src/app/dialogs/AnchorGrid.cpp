#include "app/dialogs/AnchorGrid.h"

#include <cstdlib>

namespace velvik {

QString anchorCellSymbol(int row, int column, int anchorX, int anchorY) {
    const int dr = row - (anchorY + 1);
    const int dc = column - (anchorX + 1);
    if (std::abs(dr) > 1 || std::abs(dc) > 1)
        return QStringLiteral("\u00B7");
    // Indexed by dr + 1, then dc + 1: each arrow points back at the anchor.
    static const char16_t* const kSymbols[3][3] = {
        {u"\u2198", u"\u2193", u"\u2199"},
        {u"\u2192", u"\u25CF", u"\u2190"},
        {u"\u2197", u"\u2191", u"\u2196"},
    };
    return QString::fromUtf16(kSymbols[dr + 1][dc + 1]);
}

}  // namespace velvik
