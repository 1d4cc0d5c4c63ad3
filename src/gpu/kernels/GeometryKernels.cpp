/*
 * Gathers the geometry, selection and trimming kernels into one constant table and hands it out as
 * a read-only span. Each row ties a name string to the function that does the work and to the
 * validator for that function's arguments. The functions come from the included kernel headers,
 * and nothing is run or checked here.
 */
#include <array>

#include "gpu/Library.h"
#include "gpu/kernels/BoundsKernels.h"
#include "gpu/kernels/ResampleKernels.h"
#include "gpu/kernels/ShapeMaskKernels.h"
#include "gpu/kernels/TransformKernels.h"
#include "gpu/kernels/TranslateKernels.h"
#include "gpu/kernels/TrimKernels.h"
#include "gpu/kernels/WandKernels.h"

namespace velvik::gpu {
namespace {

namespace k = kernels;

// The array size is written out, so it has to change together with the rows: an extra row alone
// fails to compile, while a removed row would leave a value-initialised entry at the end.
constexpr std::array<KernelEntry, 19> kGeometryKernels = {{
    {"fillRectMask", k::fillRectMask, k::validateFillRectMask},
    {"fillEllipseMask", k::fillEllipseMask, k::validateFillEllipseMask},
    {"fillPolygonMask", k::fillPolygonMask, k::validateFillPolygonMask},
    {"magicWandNonContiguous", k::magicWandNonContiguous, k::validateMagicWandNonContiguous},
    {"magicWandEligibility", k::magicWandEligibility, k::validateMagicWandEligibility},
    {"magicWandAntialias", k::magicWandAntialias, k::validateMagicWandAntialias},
    {"magicWandCellsToMask", k::magicWandCellsToMask, k::validateMagicWandCellsToMask},
    {"magicWandColorRanks", k::magicWandColorRanks, k::validateMagicWandColorRanks},
    {"translateMask", k::translateMask, k::validateTranslateMask},
    {"selectionBoundingRect", k::selectionBoundingRect, k::validateSelectionBoundingRect},
    {"extractMaskedPixels", k::extractMaskedPixels, k::validateExtractMaskedPixels},
    {"layerContentBoundingRect", k::layerContentBoundingRect, k::validateLayerContentBoundingRect},
    {"translateLayerPixels", k::translateLayerPixels, k::validateTranslateLayerPixels},
    {"scaleLayerRegion", k::scaleLayerRegion, k::validateScaleLayerRegion},
    {"rotateLayerPixels", k::rotateLayerPixels, k::validateRotateLayerPixels},
    {"affineTransformLayerPixels", k::affineTransformLayerPixels,
     k::validateAffineTransformLayerPixels},
    {"resampleTexture", k::resampleTexture, k::validateResampleTexture},
    {"checkEdgeUniformity", k::checkEdgeUniformity, k::validateCheckEdgeUniformity},
    {"trimBoundingRect", k::trimBoundingRect, k::validateTrimBoundingRect},
}};

}  // namespace

// The span views the table itself, which has static storage, so it stays valid for the whole run
// and no entries are copied.
std::span<const KernelEntry> geometryKernels() {
    return kGeometryKernels;
}

}  // namespace velvik::gpu
