// invertColors and levelsAdjust: colour adjustments of a layer, optionally restricted to a
// selection. Both work on premultiplied pixels without leaving them: a partly selected pixel
// mixes the adjusted and the original pixel by its selection value, and an unselected one
// keeps its bytes.

#include <cstddef>
#include <cstdint>

#include "gpu/KernelRecords.h"
#include "gpu/kernels/ColorAdjustRows.h"
#include "gpu/kernels/ColorMath.h"
#include "gpu/kernels/ColorRows.h"
#include "gpu/kernels/CoverageRows.h"
#include "gpu/kernels/KernelSupport.h"
#include "gpu/kernels/PixelKernels.h"

namespace velvik::gpu::kernels {
namespace {

// The selection flag is 0 or 1; when 1, a selection mask of the layer's size is at index 1.
bool selectionBindingValid(const KernelArgs& args, std::uint32_t flag) {
    if (flag > 1)
        return false;
    return flag == 0 || (isMaskAt(args, 1) && sameSize(args, 0, 1));
}

// Runs adjust(row, coverage, count) over the span's chunks of the layer, coverage null without
// a selection; with one, chunks with nothing selected are skipped.
template <class Adjust>
void adjustLayer(const KernelArgs& args, const GridRange& range, bool selected,
                 const Adjust& adjust) {
    Texture& layer = *textureAt(args, 0);
    Texture* selection = selected ? textureAt(args, 1) : &layer;
    float coverage[kRowChunkPixels];
    forEachChunk(clipToTextures(range, {&layer, selection}),
                 [&](std::int64_t y, std::int64_t x, std::size_t count) {
                     prefetchNextChunk(layer, x, y, count);
                     const float* values = nullptr;
                     if (selected) {
                         prefetchNextChunk(*selection, x, y, count);
                         if (loadCoverageChunk(pixelAddress(*selection, x, y), count, coverage) ==
                             CoverageKind::Empty) {
                             return;
                         }
                         values = coverage;
                     }
                     adjust(pixelAddress(layer, x, y), values, count);
                 });
}

// ---- levels ----

// Black and white are clamped to 0...1 (NaN to their neutral 0 and 1); gamma to
// 1/100...100 (NaN and values <= 0 to 1). White at or below black makes a threshold at black
// instead of dividing by zero or less.
LevelsParameters levelsParameters(const LevelsRecord& record) {
    LevelsParameters p;
    const float black = record.blackPoint == record.blackPoint ? clampUnit(record.blackPoint) : 0;
    const float white = record.whitePoint == record.whitePoint ? clampUnit(record.whitePoint) : 1;
    float gamma = record.gamma > 0.0f ? record.gamma : 1.0f;
    gamma = gamma < 0.01f ? 0.01f : (gamma > 100.0f ? 100.0f : gamma);
    p.black = black;
    p.scale = white > black ? 1.0f / (white - black) : 1e30f;
    p.exponent = 1.0f / gamma;
    return p;
}

bool isIdentity(const LevelsParameters& p) {
    return p.black == 0.0f && p.scale == 1.0f && p.exponent == 1.0f;
}

}  // namespace

bool validateInvertColors(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !hasRecord<InvertRecord>(args, 0))
        return false;
    const auto record = args.record<InvertRecord>(0);
    return isColorModeValue(record.colorMode) && selectionBindingValid(args, record.selectionFlag);
}

void invertColors(const KernelArgs& args, const GridRange& range) {
    const bool selected = args.record<InvertRecord>(0).selectionFlag == 1;
    const InvertRow invert = invertRow(textureAt(args, 0)->pixelFormat());
    adjustLayer(args, range, selected, invert);
}

bool validateLevelsAdjust(const KernelArgs& args) {
    if (!isColorAt(args, 0) || !hasRecord<LevelsRecord>(args, 0))
        return false;
    const auto record = args.record<LevelsRecord>(0);
    return isColorModeValue(record.colorMode) && selectionBindingValid(args, record.selectionFlag);
}

void levelsAdjust(const KernelArgs& args, const GridRange& range) {
    const auto record = args.record<LevelsRecord>(0);
    const LevelsParameters p = levelsParameters(record);
    if (isIdentity(p))
        return;  // leaves every byte as it was, and costs nothing
    const bool selected = record.selectionFlag == 1;
    const LevelsRow levels = levelsRow(textureAt(args, 0)->pixelFormat(), p.exponent != 1.0f);
    LevelsScratch scratch;
    adjustLayer(args, range, selected,
                [&](std::byte* row, const float* coverage, std::size_t count) {
                    levels(row, coverage, count, p, scratch);
                });
}

}  // namespace velvik::gpu::kernels
