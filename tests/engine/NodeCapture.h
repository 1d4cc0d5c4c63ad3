/*
 * Flattens a layer tree into a list of plain values that can be compared with ==. The recursive
 * walk appends one state per node, a folder before its children, and copies texture and mask bytes
 * out, so later edits to the document do not alter a capture. Two captures are equal only if
 * structure, properties and pixels all match.
 */
#pragma once

// A document's layer tree captured depth-first, node by node, with everything of a node that an
// undoable command may change, for tests that compare whole states before and after.

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/DocumentTestSupport.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/LayerNode.h"
#include "engine/MaskTexture.h"

namespace velvik::testing {

// Everything of one node that a tree or mask command may change.
struct NodeState {
    // Depth and list order together give the tree's shape: a folder holding one layer, followed by
    // a second layer, yields 0, 1, 0, and moving the second layer into the folder yields 0, 1, 1.
    int depth = 0;
    QUuid id;
    QString name;
    bool isFolder = false;
    float opacity = 0;
    BlendMode blendMode = BlendMode::normal;
    bool isVisible = false;
    bool isLocked = false;
    std::vector<std::uint8_t> pixels;
    std::optional<QUuid> maskID;
    bool maskEnabled = false;
    std::vector<std::uint8_t> maskPixels;
    bool isMaskSelected = false;
    // Compares every field, opacity exactly, so a field added here must also be filled in by
    // captureNodes or it compares equal at its default.
    friend bool operator==(const NodeState&, const NodeState&) = default;
};

// Appends to out without clearing it; depth is the level given to the nodes passed in.
inline void captureNodes(const std::vector<LayerNode>& nodes, int depth,
                         std::vector<NodeState>& out) {
    for (const LayerNode& node : nodes) {
        NodeState state;
        state.depth = depth;
        state.id = node.id();
        if (node.isFolder()) {
            const LayerFolder& folder = *node.folder();
            state.isFolder = true;
            state.name = folder.name();
            state.opacity = folder.opacity();
            state.blendMode = folder.blendMode();
            state.isVisible = folder.isVisible();
            state.isLocked = folder.isLocked();
            out.push_back(std::move(state));
            captureNodes(folder.children(), depth + 1, out);
            continue;
        }
        const Layer& layer = *node.layer();
        state.name = layer.name();
        state.opacity = layer.opacity();
        state.blendMode = layer.blendMode();
        state.isVisible = layer.isVisible();
        state.isLocked = layer.isLocked();
        if (layer.texture())
            state.pixels = storedBytes(*layer.texture());
        if (layer.mask()) {
            state.maskID = layer.mask()->id();
            state.maskEnabled = layer.mask()->isEnabled();
            state.maskPixels = storedBytes(*layer.mask()->maskTexture()->texture());
        }
        state.isMaskSelected = layer.isMaskSelected();
        out.push_back(std::move(state));
    }
}

}  // namespace velvik::testing
