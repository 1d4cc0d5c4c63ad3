#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

namespace velvik {

// Where a node stands in a document's layer tree: the folder whose children hold it (none for
// the document's root list) and its index in that list (0 = bottom). The layer-tree commands
// use it to put a node back where it was.
struct TreePosition {
    std::optional<QUuid> parentID;
    std::int64_t index = 0;

    friend bool operator==(const TreePosition&, const TreePosition&) = default;
};

}  // namespace velvik
