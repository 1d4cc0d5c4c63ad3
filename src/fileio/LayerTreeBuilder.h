#pragma once

#include <QSet>
#include <QUuid>

#include <cstdint>
#include <vector>

#include "engine/LayerNode.h"
#include "fileio/DocumentFormat.h"
#include "fileio/DocumentIOError.h"
#include "fileio/LayerdataUpload.h"
#include "fileio/ZipArchiveReader.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik::fileio {

// What the tree of one load shares while it is built.
struct LayerTreeBuild {
    const ZipArchiveReader& archive;
    std::int64_t canvasWidth = 0;   // pixels, 1...16384
    std::int64_t canvasHeight = 0;  // pixels, 1...16384
    ColorMode colorMode = ColorMode::rgb16;
    const gpu::GpuContext& context;
    // Pixel fills to run once the tree stands, appended in entry order.
    std::vector<TextureLoadRequest> requests;
    // Node ids given so far: a repeated id is replaced by a fresh one, so that every node of
    // the tree can be found by its id.
    QSet<QUuid> usedIDs;
};

// Builds one level of the layer tree from its records, in order, recursing into folders.
// Main thread (it makes layers and folders).
//
// - A record whose id is no UUID, or whose type is neither "layer" nor "folder", is skipped
//   with everything below it.
// - Blend modes outside the known ones become normal; opacities are clamped to 0...1, and
//   one that is not a finite number becomes 1.
// - A layer gets a texture of the canvas size and the colour mode's layer format unless
//   hasPixelData is false. Its "layers/<id>.layerdata" entry (looked up with the record's id
//   text as written), when present, must hold a header of that size and format and exactly
//   its rows, in compressed bytes that can inflate to them (checked before the texture is
//   made); the texture's pixels are then unspecified until uploadTextures writes them. A
//   missing entry leaves the layer transparent (zero-filled).
// - A mask with a valid id and a ".mask.layerdata" entry becomes an R16Float mask of the
//   canvas size, with unspecified pixels until its upload; its entry must match likewise. A
//   mask record without entry (or with a bad id) gives no mask.
// loadFailed when a texture cannot be made or an entry does not match.
IOResult<std::vector<LayerNode>> buildNodes(const std::vector<NodeManifest>& records,
                                            LayerTreeBuild& build);

// Checks every layer and mask entry that buildNodes would fill a texture from, as it checks
// them, before anything is allocated: so that a small archive whose entries cannot be what its
// canvas needs is refused before the canvas's textures are made. loadFailed as buildNodes.
IOStatus checkEntries(const std::vector<NodeManifest>& records, const LayerTreeBuild& build);

// The opacity a stored value loads as.
float loadedOpacity(float stored);

}  // namespace velvik::fileio
