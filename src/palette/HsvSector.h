#pragma once

#include <array>

namespace velvik {

// Which of the four values (v, p, q, t) of the HSV hexcone gives red, green and blue in each
// of the six hue sectors; see ColorPickerModel::hsbToRGB for the values. Sector 5 and any
// value outside 0...4 use the last row.
struct HsvSector {
    enum Value { v = 0, p = 1, q = 2, t = 3 };

    static const std::array<int, 3>& order(int sector) {
        static constexpr std::array<std::array<int, 3>, 6> kOrder = {{
            {v, t, p},
            {q, v, p},
            {p, v, t},
            {p, q, v},
            {t, p, v},
            {v, p, q},
        }};
        return kOrder[sector >= 0 && sector < 5 ? sector : 5];
    }

    // The red, green and blue of the sector.
    static std::array<double, 3> channels(int sector, double v, double p, double q, double t) {
        const std::array<double, 4> values = {v, p, q, t};
        const std::array<int, 3>& pick = order(sector);
        return {values[pick[0]], values[pick[1]], values[pick[2]]};
    }
};

}  // namespace velvik
