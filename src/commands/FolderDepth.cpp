/*
 * Measures nesting from both ends, upwards from a target folder and downwards through a node, and
 * compares the sum with the limit.
 */
#include "commands/FolderDepth.h"

#include <algorithm>

#include "engine/Document.h"
#include "engine/LayerFolder.h"

namespace velvik {

std::int64_t depthInside(const Document& document, const std::optional<QUuid>& parentID) {
    std::int64_t depth = 0;
    std::optional<QUuid> id = parentID;
    while (id) {
        const std::optional<LayerNode> node = Document::findNode(*id, document.rootNodes());
        if (!node || !node->isFolder())
            break;
        ++depth;
        // Climbs one folder per turn: for a folder B inside a root folder A, starting at B counts
        // 2.
        const std::optional<Document::ParentFolder> parent =
            Document::findParentFolder(*id, document.rootNodes());
        id = parent ? std::optional<QUuid>(parent->folder->id()) : std::nullopt;
    }
    return depth;
}

std::int64_t folderHeight(const LayerNode& node) {
    if (!node.isFolder())
        return 0;
    // An empty folder keeps 0 here and so has height 1.
    std::int64_t deepest = 0;
    for (const LayerNode& child : node.folder()->children())
        deepest = std::max(deepest, folderHeight(child));
    return deepest + 1;
}

bool fitsInside(const Document& document, const LayerNode& node,
                const std::optional<QUuid>& parentID) {
    // A folder holding one subfolder has height 2; placed at depth 3 it reaches level 5.
    return depthInside(document, parentID) + folderHeight(node) <= kMaxFolderDepth;
}

}  // namespace velvik
