#pragma once

// The undo records of the layer tree's structure and the list edits they replay, for code that
// uses several of them (each record also has a header of its own).

#include "commands/AddFolderOperation.h"
#include "commands/AddLayerOperation.h"
#include "commands/DuplicateNodeOperation.h"
#include "commands/LayerTreePrimitives.h"
#include "commands/MoveNodeOperation.h"
#include "commands/RemoveNodeOperation.h"
