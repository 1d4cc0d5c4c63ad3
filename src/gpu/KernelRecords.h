#pragma once

// Parameter records of the compute kernels, bound as bytes (normally at buffer index 0).
// Layouts are fixed: little-endian fields in the order and at the offsets below; enum raw
// values travel as u32, flags as u32 0 or 1, colours as four floats (unpremultiplied,
// 0...1); padding and reserved bytes are zero.

#include <cstddef>
#include <cstdint>

#include "gpu/Geometry.h"

namespace velvik::gpu {

struct ClearRecord {  // clearTexture
    Rgba color;
    std::uint32_t colorMode = 0;
    std::uint32_t padding[3] = {};
    std::uint32_t reserved[4] = {};
};

struct CompositeRecord {  // compositeLayer
    std::uint32_t blendMode = 0;
    float opacity = 1;
    std::uint32_t alwaysOne = 1;
    std::uint32_t sourceColorMode = 0;
    std::uint32_t maskFlag = 0;
    std::uint32_t zero = 0;
    // With cropped 1 the source and the mask (of equal size) may be larger than the
    // destination: destination pixel (x, y) reads them at (x + sourceX, y + sourceY), which must
    // lie inside. With 0 all three have the destination's size and the offsets are 0.
    std::uint32_t cropped = 0;
    std::int32_t sourceX = 0;
    std::int32_t sourceY = 0;
    std::uint32_t padding = 0;
};

struct CheckerboardRecord {  // drawCheckerboard
    float squareSize = 8;
};

struct InvertRecord {  // invertColors
    std::uint32_t colorMode = 0;
    std::uint32_t selectionFlag = 0;
    std::uint32_t zero[2] = {};
};

struct MaskValueRecord {  // fillMask, fillMaskWithSelection
    float value = 0;
};

struct RectangleMaskRecord {  // fillRectMask
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    float featherRadius = 0;
    std::uint32_t zero = 0;
};

struct EllipseMaskRecord {  // fillEllipseMask
    float centerX = 0, centerY = 0, radiusX = 0, radiusY = 0;
    float featherRadius = 0;
    std::uint32_t zero = 0;
};

struct FillRecord {  // fillWithSelection
    Rgba color;
    std::uint32_t colorMode = 0;
    std::uint32_t zero[3] = {};
};

struct WandRecord {  // magicWandNonContiguous, magicWandEligibility
    Rgba seedColor;
    float tolerance = 0;
    std::uint32_t zero[3] = {};
};

struct WandMaskRecord {           // magicWandCellsToMask, index 1
    std::uint32_t antialias = 0;  // nonzero: the 3x3 binomial edge of magicWandAntialias
    std::uint32_t zero = 0;
};

struct LevelsRecord {  // levelsAdjust
    std::uint32_t colorMode = 0;
    std::uint32_t selectionFlag = 0;
    float blackPoint = 0;  // input black point / 255
    float whitePoint = 1;  // input white point / 255
    float gamma = 1;
    std::uint32_t zero = 0;
};

struct ConversionRecord {  // convertTexture
    std::uint32_t sourceColorMode = 0;
    std::uint32_t destinationColorMode = 0;
};

struct OffsetRecord {  // translateMask, translateLayerPixels
    std::int32_t dx = 0, dy = 0;
};

struct PolygonCountRecord {  // fillPolygonMask, buffer index 1
    std::uint32_t pointCount = 0;
    std::uint32_t zero = 0;
};

struct ExtractRecord {  // extractMaskedPixels
    std::int32_t originX = 0, originY = 0;
    std::uint32_t colorMode = 0;
    std::uint32_t zero = 0;
};

struct ColorModeRecord {  // layerContentBoundingRect (index 1), translateLayerPixels (index 1),
                          // applyLayerMask, extractAlpha
    std::uint32_t colorMode = 0;
};

struct MaskFlagRecord {  // layerContentBoundingRect, buffer index 2
    std::uint32_t isLayerMask = 0;
};

struct ScaleRecord {  // scaleLayerRegion
    float sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    float destinationX = 0, destinationY = 0, destinationWidth = 0, destinationHeight = 0;
    std::uint32_t colorMode = 0;
    std::uint32_t zero[3] = {};
};

struct RotateRecord {  // rotateLayerPixels
    float centerX = 0, centerY = 0;
    float angle = 0;  // radians
    std::uint32_t colorMode = 0;
    std::uint32_t zero[2] = {};
};

// The inverse transform: a destination pixel (x, y) reads the source at
// (a x + c y + tx, b x + d y + ty).
struct AffineRecord {  // affineTransformLayerPixels
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    std::uint32_t colorMode = 0;
    std::uint32_t zero = 0;
};

struct ChannelRecord {  // extractChannel
    std::int32_t channel = 0;
};

enum class ResampleMethod : std::int32_t { bicubic = 0, bilinear = 1, nearestNeighbor = 2 };

struct ResampleRecord {  // resampleTexture
    std::uint32_t sourceWidth = 0, sourceHeight = 0;
    std::int32_t method = 0;
    std::uint32_t zero = 0;
};

struct ColorRecord {  // trimBoundingRect, buffer index 1
    Rgba color;
};

// The bounds buffer of the bounding-rectangle kernels: min x, min y, max x, max y; set to
// 0xFFFFFFFF, 0xFFFFFFFF, 0, 0 before the dispatch and widened atomically by the kernel.
struct BoundsBuffer {
    std::uint32_t minX, minY, maxX, maxY;
};

// Edge scan results of checkEdgeUniformity: flags (16 bytes) and colours (64 bytes).
struct EdgeFlags {
    std::uint32_t nonUniform[4];
};
struct EdgeColors {
    Rgba color[4];
};

#define VELVIK_RECORD_LAYOUT(Type, size) \
    static_assert(sizeof(Type) == (size), #Type " must be " #size " bytes")
VELVIK_RECORD_LAYOUT(ClearRecord, 48);
VELVIK_RECORD_LAYOUT(CompositeRecord, 40);
VELVIK_RECORD_LAYOUT(CheckerboardRecord, 4);
VELVIK_RECORD_LAYOUT(InvertRecord, 16);
VELVIK_RECORD_LAYOUT(MaskValueRecord, 4);
VELVIK_RECORD_LAYOUT(RectangleMaskRecord, 24);
VELVIK_RECORD_LAYOUT(EllipseMaskRecord, 24);
VELVIK_RECORD_LAYOUT(FillRecord, 32);
VELVIK_RECORD_LAYOUT(WandRecord, 32);
VELVIK_RECORD_LAYOUT(LevelsRecord, 24);
VELVIK_RECORD_LAYOUT(ConversionRecord, 8);
VELVIK_RECORD_LAYOUT(OffsetRecord, 8);
VELVIK_RECORD_LAYOUT(PolygonCountRecord, 8);
VELVIK_RECORD_LAYOUT(ExtractRecord, 16);
VELVIK_RECORD_LAYOUT(ColorModeRecord, 4);
VELVIK_RECORD_LAYOUT(MaskFlagRecord, 4);
VELVIK_RECORD_LAYOUT(ScaleRecord, 48);
VELVIK_RECORD_LAYOUT(RotateRecord, 24);
VELVIK_RECORD_LAYOUT(AffineRecord, 32);
VELVIK_RECORD_LAYOUT(ChannelRecord, 4);
VELVIK_RECORD_LAYOUT(ResampleRecord, 16);
VELVIK_RECORD_LAYOUT(ColorRecord, 16);
VELVIK_RECORD_LAYOUT(BoundsBuffer, 16);
VELVIK_RECORD_LAYOUT(EdgeFlags, 16);
VELVIK_RECORD_LAYOUT(EdgeColors, 64);
#undef VELVIK_RECORD_LAYOUT

static_assert(offsetof(ClearRecord, colorMode) == 16);
static_assert(offsetof(ClearRecord, reserved) == 32);
static_assert(offsetof(CompositeRecord, maskFlag) == 16);
static_assert(offsetof(LevelsRecord, gamma) == 16);
static_assert(offsetof(ScaleRecord, colorMode) == 32);
static_assert(offsetof(AffineRecord, colorMode) == 24);
static_assert(offsetof(FillRecord, colorMode) == 16);
static_assert(offsetof(WandRecord, tolerance) == 16);
static_assert(offsetof(RotateRecord, colorMode) == 12);

}  // namespace velvik::gpu
