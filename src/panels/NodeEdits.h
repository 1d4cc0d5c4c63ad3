#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "commands/PropertyOperations.h"
#include "engine/LayerNode.h"
#include "gpu/ColorModes.h"

namespace velvik {
class Document;
}

namespace velvik::panels {

// The panels' edits of a node's saved properties. Each value is written by its undo record
// (never by the panel itself), each finished edit is one undo step, and each marks the document
// as having unsaved changes: these properties are stored in the file, so closing must ask.
// The document must be held by a std::shared_ptr. Main thread only.

// Writes the visibility without recording it (one row of a paint across the eye buttons).
// Returns the old value when it changed, none when the node already had it.
std::optional<bool> writeVisibility(Document& document, const LayerNode& node, bool visible);
// Records the rows a paint changed as one "Visibility" step (nothing for an empty list).
void recordVisibilityPaint(Document& document,
                           std::vector<BatchVisibilityChangeOperation::Change> changes,
                           bool newValue);
// Flips the node's lock: one "Lock" step.
void toggleLock(Document& document, const LayerNode& node);
// Renames the node: one "Rename" step. False, with nothing changed, when the name is empty or
// equal to the node's current name.
bool renameNode(Document& document, const LayerNode& node, const QString& newName);
// Shows an opacity while an edit runs (a slider drag), without recording it.
void previewOpacity(Document& document, const QUuid& nodeID, float oldValue, float value);
// Ends an opacity edit that started at startValue: one "Opacity" step when the node's opacity
// now differs from it.
void commitOpacity(Document& document, const QUuid& nodeID, float startValue, float endValue);
// Sets the blend mode: one "Blend Mode" step when it differs.
void changeBlendMode(Document& document, const QUuid& nodeID, BlendMode oldValue,
                     BlendMode newValue);

}  // namespace velvik::panels
