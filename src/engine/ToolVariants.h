#pragma once

#include <QString>

#include <map>

#include "engine/Tool.h"

namespace velvik {

// The variant last chosen in each group cell of the tool palette, keyed by the cell's id
// (ToolSlot::id()).
using ToolVariants = std::map<QString, Tool>;

}  // namespace velvik
