#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "commands/LayerSnapshotList.h"
#include "commands/TextureSwap.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Prepares one recorded side of a whole-texture change for undo or redo, without touching
// the document:
// - for each entry of layers whose id names a layer of the tree, a new layer texture of
//   width x height in colorMode's layer format holding the snapshot's pixels;
// - for each entry of masks whose id names a layer that has a mask now, a new LayerMask
//   (fresh id, the enabled flag of the mask it replaces) holding the snapshot's pixels.
// Entries whose id names no node, or a folder, are skipped. The swap carries the size and
// mode and no selection change.
//
// None when a texture cannot be created or a snapshot cannot be restored into it (it does
// not fit, its data fails to decode, a copy fails): the caller then leaves the document as
// it is, so that it never holds layers of two sizes or formats.
std::optional<TextureSwap> rebuildFromSnapshots(const Document& document,
                                                const LayerSnapshotList& layers,
                                                const LayerSnapshotList& masks, std::int64_t width,
                                                std::int64_t height, ColorMode colorMode,
                                                const gpu::GpuContext& context);

// Layer texture and mask snapshots of the document as it is now.
struct CurrentSide {
    LayerSnapshotList layers;
    LayerSnapshotList masks;
};

// Snapshots the side of a whole-texture change that an undo or redo is about to replace, so
// that a record need not copy it when the change is made but only when it is first stepped
// over: for each entry of layers whose id names a layer with a texture now, that texture,
// adopted as it is (TextureSnapshot::adopt; it leaves the document with the swap, and the
// caller starts the compression once it has); for each entry of masks whose id names a layer
// with a mask now, a copy of the mask (a mask may also be held by other records, which could
// hand it back to the document). Lists keep the order of the entries.
//
// None when a mask cannot be copied.
std::optional<CurrentSide> snapshotCurrentSide(const Document& document,
                                               const LayerSnapshotList& layers,
                                               const LayerSnapshotList& masks,
                                               const gpu::GpuContext& context);

}  // namespace velvik
