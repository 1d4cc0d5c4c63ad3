#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "commands/LayerSnapshotList.h"
#include "commands/TextureSwap.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Writes the new pixels of a layer or mask into destination, a new texture of the target size,
// from source, the texture it replaces.
// False when the copy or dispatch did not run. Called for several layers at once, from
// different threads.
using TextureTransfer = std::function<bool(gpu::Texture& source, gpu::Texture& destination)>;

// How much of its destination a layer transfer writes. A new layer texture that is written
// whole need not be zero-filled first, and may take the memory of a released texture.
enum class TransferCoverage { part, whole };

// Whether a command that replaces all layer textures leaves the selection as it is or gives the
// document a new empty one of the new size.
enum class SelectionAfterReplacement { kept, emptied };

// Every new texture of a command that replaces all layer textures (and masks), ready to be
// swapped in, with the "before" snapshots its undo record keeps. Lists follow the layer walk.
// The "after" side is not snapshotted: the document holds it, and the record captures it when
// it is first undone (snapshotCurrentSide).
struct WholeTextureReplacement {
    TextureSwap swap;
    LayerSnapshotList before;
    LayerSnapshotList beforeMasks;
};

// Prepares the replacement without touching the document. For every layer of the walk that
// has a texture: adopts that texture as its snapshot (no copy: the swap takes it out of the
// document, and startCompression(before) must be called once the swap is applied), makes a
// layer texture of width x height in colorMode's layer format (zero-filled unless
// layerCoverage is whole) and fills it with transferLayer. When transferMask is given, for every
// layer's mask: a copy of the mask as its snapshot and a new LayerMask (fresh id, the old mask's
// enabled flag) whose texture transferMask fills; it must write every pixel, as the new mask's
// texture starts with unspecified ones. Every texture and snapshot is made before the transfers,
// which then run side by side as one parallel job, beside the swap's display textures and empty
// selection (TextureSwap::prepareCanvasTextures). Layers without a texture keep none; with no
// transferMask masks are left alone (the mask list stays empty). The swap carries the size and
// mode and, when selection is emptied, the selection change.
//
// None when any texture, transfer or snapshot fails: the document is then untouched and
// everything prepared is released. Display textures that fail are left to the swap's apply to
// report.
std::optional<WholeTextureReplacement> prepareWholeTextureReplacement(
    const Document& document, std::int64_t width, std::int64_t height, ColorMode colorMode,
    const TextureTransfer& transferLayer, TransferCoverage layerCoverage,
    const TextureTransfer* transferMask, SelectionAfterReplacement selection,
    const gpu::GpuContext& context);

}  // namespace velvik
