#pragma once

#include <optional>

#include "gpu/Geometry.h"
#include "gpu/KernelRecords.h"

namespace velvik::gpu {

// Trim's choice of background from the edge scan: the colours of the uniform edges (flag 0),
// taken in edge order, are tallied (a colour joins the first tally within 0.001 of it in
// every channel; a NaN joins none), and the most frequent wins. None when no edge is
// uniform or the two most frequent colours are equally frequent.
std::optional<Rgba> trimColorFromEdges(const EdgeFlags& flags, const EdgeColors& colors);

}  // namespace velvik::gpu
