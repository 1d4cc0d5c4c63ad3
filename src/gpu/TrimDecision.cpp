/*
 * Picks a background colour by letting each uniform edge vote: similar colours share a tally, the
 * tallies are sorted by count, and a tie for first place gives no answer.
 */
#include "gpu/TrimDecision.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gpu/kernels/TrimKernels.h"

namespace velvik::gpu {
namespace {

struct EdgeColorTally {
    Rgba color;
    int count = 0;
};

// A NaN channel fails its comparison, so such a colour does not even match itself.
bool sameEdgeColor(const Rgba& a, const Rgba& b) {
    const float t = kernels::kTrimColorTolerance;
    return std::fabs(a.r - b.r) <= t && std::fabs(a.g - b.g) <= t && std::fabs(a.b - b.b) <= t &&
           std::fabs(a.a - b.a) <= t;
}

}  // namespace

std::optional<Rgba> trimColorFromEdges(const EdgeFlags& flags, const EdgeColors& colors) {
    std::array<EdgeColorTally, 4> tallies;
    std::size_t used = 0;
    for (int edge = 0; edge < 4; ++edge) {
        if (flags.nonUniform[edge] != 0)
            continue;
        const Rgba& color = colors.color[edge];
        const auto end = tallies.begin() + static_cast<std::ptrdiff_t>(used);
        const auto match = std::find_if(tallies.begin(), end, [&](const EdgeColorTally& t) {
            return sameEdgeColor(t.color, color);
        });
        if (match != end) {
            // The tally keeps its first colour, so matches do not drift: with reds 0, 0.0008 and
            // 0.0016 the third is too far from 0 and opens its own tally.
            ++match->count;
        } else {
            tallies[used++] = {color, 1};
        }
    }
    if (used == 0)
        return std::nullopt;
    const auto end = tallies.begin() + static_cast<std::ptrdiff_t>(used);
    std::stable_sort(tallies.begin(), end, [](const EdgeColorTally& a, const EdgeColorTally& b) {
        return a.count > b.count;
    });
    // Counts 2, 1, 1 have a winner; 2, 2 or 1, 1 do not.
    if (used >= 2 && tallies[0].count == tallies[1].count)
        return std::nullopt;
    return tallies[0].color;
}

}  // namespace velvik::gpu
