/*
 * Gives the library its table of pixel kernels, pairing the name of each one with the function
 * that runs it and, where there is one, its validator and setup step.
 */
#include "gpu/kernels/PixelKernels.h"

#include <array>

#include "gpu/Library.h"

namespace velvik::gpu {

// The table is a static constant, so the returned span stays valid after the call and no caller
// owns or frees it.
std::span<const KernelEntry> pixelKernels() {
    using namespace kernels;
    // The size must follow the list: an entry too many fails to compile, while one too few leaves
    // a value-initialised entry at the end.
    static constexpr std::array<KernelEntry, 18> kEntries = {{
        {"compositeLayer", compositeLayer, validateCompositeLayer},
        {"clearTexture", clearTexture, validateClearTexture},
        {"brushStroke", brushStroke, nullptr},
        {"drawCheckerboard", drawCheckerboard, validateDrawCheckerboard},
        {"invertColors", invertColors, validateInvertColors},
        {"fillMask", fillMask, validateFillMask},
        {"invertMask", invertMask, validateInvertMask},
        {"fillWithSelection", fillWithSelection, validateFillWithSelection},
        {"fillMaskWithSelection", fillMaskWithSelection, validateFillMaskWithSelection},
        {"intersectMasks", intersectMasks, validateCombineMasks},
        {"addMasks", addMasks, validateCombineMasks},
        {"subtractMasks", subtractMasks, validateCombineMasks},
        {"unionMasks", unionMasks, validateCombineMasks},
        {"levelsAdjust", levelsAdjust, validateLevelsAdjust, prepareLevelsAdjust, RowBands::many},
        {"convertTexture", convertTexture, validateConvertTexture},
        {"applyLayerMask", applyLayerMask, validateApplyLayerMask},
        {"extractAlpha", extractAlpha, validateExtractAlpha},
        {"extractChannel", extractChannel, validateExtractChannel},
    }};
    return kEntries;
}

}  // namespace velvik::gpu
