#pragma once

// The colour and pixel kernels of the default library (listed by pixelKernels()). Each is a
// plain kernel function over a grid range with its validator; the bindings each expects are
// those of the kernel table in GpuContext's operations: textures at their indices and the
// parameter record (KernelRecords.h) at buffer index 0.
//
// Pixel layout is decided by each texture's format (see ColorRows.h); a record's colour mode
// must name a mode and decides only what a format cannot tell, namely whether a fill colour
// becomes grey. Textures hold premultiplied colour; masks hold coverage 0...1.

#include <cstddef>
#include <memory>

#include "gpu/Library.h"

namespace velvik::gpu::kernels {

// Composite: 0 source, 1 destination (RGBA), 2 mask; CompositeRecord.
void compositeLayer(const KernelArgs& args, const GridRange& range);
bool validateCompositeLayer(const KernelArgs& args);

// Fills: 0 target; ClearRecord / CheckerboardRecord. fillWithSelection: 0 layer, 1 selection;
// FillRecord; optionally a device buffer at index 1 that receives the layer's bytes as they were
// (savedBytesBuffer in KernelSupport.h), and a texture at index 2 of the layer's size and format
// to fill from, so that the layer ends as that source filled in one pass. brushStroke is never
// dispatched and does nothing.
void clearTexture(const KernelArgs& args, const GridRange& range);
bool validateClearTexture(const KernelArgs& args);
void drawCheckerboard(const KernelArgs& args, const GridRange& range);
bool validateDrawCheckerboard(const KernelArgs& args);
// What drawCheckerboard draws over the whole of target (a colour texture), written into data,
// target's bytes, on the calling thread without going through target's accessors: the first
// contents of a checkerboard texture drawn on first use.
void drawCheckerboardBytes(const Texture& target, std::byte* data, float squareSize);
void fillWithSelection(const KernelArgs& args, const GridRange& range);
bool validateFillWithSelection(const KernelArgs& args);
void brushStroke(const KernelArgs& args, const GridRange& range);

// Colour adjustments: 0 layer, 1 selection when the record's flag is 1; InvertRecord /
// LevelsRecord. levelsAdjust works in place, or, with a device buffer at index 1 holding the
// layer's bytes as its source (tightly packed, at least the layer's size), writes the layer
// as that source adjusted (unselected pixels copied as they are) in one pass. invertColors
// takes an optional device buffer at index 1 that receives the layer's bytes as they were
// (savedBytesBuffer in KernelSupport.h), and an optional texture at index 2 of the layer's
// size and format to invert from, so that the layer ends as that source inverted (unselected
// pixels copied as they are) in one pass.
void invertColors(const KernelArgs& args, const GridRange& range);
bool validateInvertColors(const KernelArgs& args);
// prepareLevelsAdjust is its setup: the table of RGBA8 levels, shared by its ranges where that
// pays (null where not).
void levelsAdjust(const KernelArgs& args, const GridRange& range);
bool validateLevelsAdjust(const KernelArgs& args);
std::shared_ptr<const void> prepareLevelsAdjust(const KernelArgs& args);

// Masks (R16Float): fillMask 0 mask, MaskValueRecord; invertMask 0 mask;
// fillMaskWithSelection 0 mask, 1 selection, MaskValueRecord; the combinations 0 destination,
// 1 other, no record. unionMasks is never dispatched.
void fillMask(const KernelArgs& args, const GridRange& range);
bool validateFillMask(const KernelArgs& args);
void invertMask(const KernelArgs& args, const GridRange& range);
bool validateInvertMask(const KernelArgs& args);
void fillMaskWithSelection(const KernelArgs& args, const GridRange& range);
bool validateFillMaskWithSelection(const KernelArgs& args);
void intersectMasks(const KernelArgs& args, const GridRange& range);
void addMasks(const KernelArgs& args, const GridRange& range);
void subtractMasks(const KernelArgs& args, const GridRange& range);
void unionMasks(const KernelArgs& args, const GridRange& range);
bool validateCombineMasks(const KernelArgs& args);

// Layer and mask exchange: applyLayerMask 0 layer (written), 1 mask, ColorModeRecord;
// extractAlpha 0 layer, 1 mask (written), ColorModeRecord; extractChannel 0 texture, 1 mask
// (written), ChannelRecord.
void applyLayerMask(const KernelArgs& args, const GridRange& range);
bool validateApplyLayerMask(const KernelArgs& args);
void extractAlpha(const KernelArgs& args, const GridRange& range);
bool validateExtractAlpha(const KernelArgs& args);
void extractChannel(const KernelArgs& args, const GridRange& range);
bool validateExtractChannel(const KernelArgs& args);

// Conversion: 0 source, 1 destination of the same size; ConversionRecord.
void convertTexture(const KernelArgs& args, const GridRange& range);
bool validateConvertTexture(const KernelArgs& args);

}  // namespace velvik::gpu::kernels
