#pragma once

#include <QUuid>

#include <cstdint>
#include <vector>

#include "engine/TextureSnapshot.h"

namespace velvik {

// One entry of an undo record that replaces whole textures: a whole-texture snapshot of a
// layer's texture or, in the mask lists, of its mask's texture, keyed by the layer's id (a
// mask's own id changes every time it is rebuilt).
struct LayerSnapshot {
    QUuid layerID;
    TextureSnapshotPtr snapshot;  // never null
};

// Entries in the order of the document's layer walk (Document::allLayers).
using LayerSnapshotList = std::vector<LayerSnapshot>;

// The bytes the snapshots hold now (each read under its own lock): uncompressed sizes until
// their background compression has been swapped in, compressed lengths afterwards.
std::int64_t memorySize(const LayerSnapshotList& snapshots);

// Whether no snapshot of the list is still being compressed (TextureSnapshot::
// compressionPending).
bool compressionSettled(const LayerSnapshotList& snapshots);

// Starts the background compression of every adopted snapshot of the list, once their
// textures have left the document (TextureSnapshot::startCompression).
void startCompression(const LayerSnapshotList& snapshots, const gpu::GpuContext& context);

}  // namespace velvik
