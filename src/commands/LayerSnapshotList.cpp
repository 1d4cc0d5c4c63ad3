/*
 * Runs one operation over the snapshots of an undo record: adds up their sizes, asks whether their
 * compression has ended, or starts it.
 */
#include "commands/LayerSnapshotList.h"

#include <algorithm>

namespace velvik {

std::int64_t memorySize(const LayerSnapshotList& snapshots) {
    std::int64_t bytes = 0;
    for (const LayerSnapshot& entry : snapshots)
        bytes += entry.snapshot->memorySize();
    return bytes;
}

bool compressionSettled(const LayerSnapshotList& snapshots) {
    // An empty list counts as settled, since none_of finds nothing pending in it.
    return std::none_of(snapshots.begin(), snapshots.end(), [](const LayerSnapshot& entry) {
        return entry.snapshot->compressionPending();
    });
}

void startCompression(const LayerSnapshotList& snapshots, const gpu::GpuContext& context) {
    for (const LayerSnapshot& entry : snapshots)
        entry.snapshot->startCompression(context);
}

}  // namespace velvik
