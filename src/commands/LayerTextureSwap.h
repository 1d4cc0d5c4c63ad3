#pragma once

#include <memory>

#include "engine/TextureSnapshot.h"
#include "gpu/DeviceMemoryPool.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;
class Layer;
class UndoableOperation;

// How a change that writes every pixel of a layer's texture avoids copying it: the new pixels go
// into a texture the device already holds, and the layer's old texture becomes the change's
// undo snapshot as it is, compressed later in the background.

// A texture to receive every pixel of current, a layer's texture, in place of it: the memory
// of a texture or snapshot released earlier when the device keeps one of that size, so that
// the change faults in no fresh pages. The history keeps its redo tail, which the change's push
// drops once the change is made, unless the device has no room for the texture: the tail is then
// dropped and the texture asked for again. Null for a mask
// (isMask), a texture not in the document's layer format, or when none can be had: the change is
// then made in place.
gpu::TexturePtr replacementLayerTexture(Document& document, const gpu::Texture& current,
                                        bool isMask, const gpu::GpuContext& context);

// Readies the memory replacementLayerTexture will take for current, when it will take any, on
// the device's own thread (DeviceMemoryPool::prepare): called when a gesture that ends in such
// a change starts, so that neither its start nor its end waits for fresh pages.
void prepareReplacementLayerTexture(const Document& document, const gpu::Texture& current,
                                    bool isMask, const gpu::GpuContext& context);

// The bytes of the texture replacementLayerTexture makes for a layer of document (every layer
// texture has the canvas's size, in the document's layer format).
std::size_t replacementLayerTextureBytes(const Document& document);

// Keeps memory of that size ready while the hold lives (DeviceMemoryPool::holdReady): the
// canvas holds it for the document it shows, so that a whole-layer edit made however long after
// the last one, or after the document was shown, faults in no fresh pages either.
gpu::ReadyBlockHold holdReplacementLayerTextureReady(const Document& document,
                                                     const gpu::GpuContext& context);

// Puts replacement, which holds the layer's changed pixels, in place of its texture, and pushes
// record, whose snapshot before adopted the old texture. old is the caller's last reference to
// that texture: it is let go before before's compression starts, so that the snapshot holds the
// texture alone and compresses straight from it instead of copying it first.
void swapInLayerTexture(Document& document, Layer& layer, gpu::TexturePtr old,
                        gpu::TexturePtr replacement, const TextureSnapshotPtr& before,
                        std::unique_ptr<UndoableOperation> record, const gpu::GpuContext& context);

}  // namespace velvik
