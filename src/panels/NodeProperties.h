#pragma once

#include <QString>

#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerNode.h"

namespace velvik::panels {

// Reads of the properties a layer and a folder share, so that rows and sections treat both
// kinds of node alike. Pure reads: writes go through the undo records (NodeEdits.h).
inline QObject* nodeObject(const LayerNode& node) {
    return node.isLayer() ? static_cast<QObject*>(node.layer().get())
                          : static_cast<QObject*>(node.folder().get());
}
inline const QString& nodeName(const LayerNode& node) {
    return node.isLayer() ? node.layer()->name() : node.folder()->name();
}
inline bool nodeIsVisible(const LayerNode& node) {
    return node.isLayer() ? node.layer()->isVisible() : node.folder()->isVisible();
}
inline bool nodeIsLocked(const LayerNode& node) {
    return node.isLayer() ? node.layer()->isLocked() : node.folder()->isLocked();
}
inline float nodeOpacity(const LayerNode& node) {
    return node.isLayer() ? node.layer()->opacity() : node.folder()->opacity();
}
inline BlendMode nodeBlendMode(const LayerNode& node) {
    return node.isLayer() ? node.layer()->blendMode() : node.folder()->blendMode();
}
inline bool layerHasMask(const LayerNode& node) {
    return node.isLayer() && node.layer()->mask();
}

}  // namespace velvik::panels
