#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "commands/CanvasChangeRecord.h"
#include "commands/WholeTextureReplacement.h"
#include "engine/UndoableOperation.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Makes the undo record of one change of canvas size.
using CanvasChangeOperationMaker =
    std::function<std::unique_ptr<UndoableOperation>(CanvasChangeRecord record)>;

// The common course of crop, trim, canvas size and image size: every layer texture and mask
// is replaced by one of width x height that transferLayer (writing as much of it as
// layerCoverage says) / transferMask fill from the old one (masks get fresh ids and keep their
// enabled flags), the canvas size is set, the display
// textures are recreated, the selection is replaced by an empty one of the new size (none
// when its texture cannot be created), every layer's thumbnails are marked dirty, the
// operation made by makeOperation is pushed and isDirty and needsCompositing are set.
//
// Everything is prepared before the document is touched: false, with nothing changed and
// nothing recorded, when a layer or mask texture, a copy or an undo snapshot fails
// (*failureMessage receives Document::kLayerTextureFailure) or the display textures fail
// (Document::kDisplayTextureFailure). width and height must be within
// 1...gpu::kMaxTextureDimension (the device refuses others, which fails the command).
bool changeCanvas(Document& document, std::int64_t width, std::int64_t height,
                  const TextureTransfer& transferLayer, TransferCoverage layerCoverage,
                  const TextureTransfer& transferMask,
                  const CanvasChangeOperationMaker& makeOperation, const gpu::GpuContext& context,
                  QString* failureMessage);

}  // namespace velvik
