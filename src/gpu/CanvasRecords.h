#pragma once

// The fragment byte blocks of the canvas view layers and the tool overlays, bound as bytes at
// fragment buffer index 0 of their draws. Layouts are fixed: little-endian fields at the
// offsets asserted below, no implicit padding; reserved and padding bytes are zero.
//
// Every block starts with the frame's view uniforms as eight 32-bit floats (bytes 0-31), from
// which the render functions rebuild the placement of the canvas in the drawable:
//   drawable pixel p  ->  view point p / scaleFactor  (its top-left corner; y downwards)
//   view point v      ->  document point (v - origin) / zoom + viewportOffset
//   origin (per axis)  =  canvasOriginAlong(viewport / scaleFactor, canvas, zoom)

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velvik::gpu {

static_assert(std::endian::native == std::endian::little,
              "fragment blocks are bound as the host's bytes and must be little-endian");

// Where the canvas starts on one axis of the view, in view points: centred while the canvas is
// shorter than the view, at the view's edge otherwise. The centred place is taken down to a
// whole view point. Pointer positions are whole view points, so the canvas's pixel borders at
// whole zooms then fall on pointer positions: a pointer on a drawn pixel maps into that very
// pixel, and a drag of n points at 100% spans n pixels, whether the view's size is odd or
// even. The drawing and the pointer both place the canvas through this one function; the
// small allowance keeps a value that the 32-bit uniforms carry a hair below a whole number on
// that number.
inline double canvasOriginAlong(double viewLength, double canvasLength, double zoom) {
    const double centred = (viewLength - canvasLength * zoom) / 2.0;
    if (!(centred > 0.0))
        return 0.0;
    constexpr double kAllowance = 1.0 / 1024.0;
    return std::floor(centred + kAllowance);
}

// The renderer's per-frame view values, in 64-bit floats as it computes them.
struct CanvasViewUniforms {
    double viewportWidth = 0;    // drawable width in device pixels
    double viewportHeight = 0;   // drawable height in device pixels
    double canvasWidth = 0;      // document pixels
    double canvasHeight = 0;     // document pixels
    double viewportOffsetX = 0;  // document point drawn at the canvas origin
    double viewportOffsetY = 0;
    double zoom = 1;         // view points per document pixel
    double scaleFactor = 1;  // device pixels per view point
};

// The same eight values as 32-bit floats, in the same order: bytes 0-31 of every block.
struct PackedViewUniforms {
    float viewportWidth = 0;
    float viewportHeight = 0;
    float canvasWidth = 0;
    float canvasHeight = 0;
    float viewportOffsetX = 0;
    float viewportOffsetY = 0;
    float zoom = 1;
    float scaleFactor = 1;
};

inline PackedViewUniforms packViewUniforms(const CanvasViewUniforms& u) {
    return {static_cast<float>(u.viewportWidth),
            static_cast<float>(u.viewportHeight),
            static_cast<float>(u.canvasWidth),
            static_cast<float>(u.canvasHeight),
            static_cast<float>(u.viewportOffsetX),
            static_cast<float>(u.viewportOffsetY),
            static_cast<float>(u.zoom),
            static_cast<float>(u.scaleFactor)};
}

// The flat colour around the canvas (unpremultiplied red, green, blue, alpha as bound). The
// drawable is opaque, so the background function draws this colour with full alpha.
inline constexpr std::array<float, 4> kCanvasBackgroundColor = {148.0f / 255.0f, 148.0f / 255.0f,
                                                                156.0f / 255.0f, 0.0f};

// backgroundFragmentShader: 48 bytes.
struct BackgroundFragmentRecord {
    PackedViewUniforms uniforms;
    std::array<float, 4> color = kCanvasBackgroundColor;
};

// checkerboardFragmentShader and pixelGridFragmentShader: the uniforms alone, 32 bytes.
struct ViewUniformsFragmentRecord {
    PackedViewUniforms uniforms;
};

// documentFragmentShader: 72 bytes. Texture 0 is the composited texture (RGBA8Unorm or
// RGBA16Float, premultiplied). It covers the canvas from document point (regionX, regionY)
// on, each texel regionScale document pixels wide: the whole canvas with the defaults, or the
// part a view shows at a reduced resolution.
struct DocumentFragmentRecord {
    PackedViewUniforms uniforms;
    std::array<std::int32_t, 3> channelVisibility = {1, 1, 1};  // red, green, blue; 1 shown
    std::int32_t zero = 0;
    double regionX = 0;
    double regionY = 0;
    double regionScale = 1;
};

// selectionOverlayFragmentShader: 48 bytes. Texture 0 is the selection mask (R16Float, canvas
// size). The outline's pattern repeats every 8 units of the animation offset.
struct SelectionOverlayFragmentRecord {
    PackedViewUniforms uniforms;
    float animationOffset = 0;
    std::array<std::uint32_t, 2> zero = {};
    std::uint32_t padding = 0;
};

// What a drag path draw shows.
enum class DragPathKind : std::uint32_t {
    none = 0,      // nothing (no marquee, or a polygon marquee, and no polyline)
    rect = 1,      // shape: origin x, origin y, width, height (document coordinates)
    ellipse = 2,   // shape: centre x, centre y, radius x, radius y (document coordinates)
    polyline = 3,  // the points bound at fragment buffer 1; shape as the marquee gives it
};

// dragPathFragmentShader: 64 bytes. Fragment buffer 1 holds pointCount (x, y) pairs of 32-bit
// floats in view points (top-left origin, y downwards).
struct DragPathFragmentRecord {
    PackedViewUniforms uniforms;
    DragPathKind kind = DragPathKind::none;
    std::uint32_t pointCount = 0;
    std::array<std::uint32_t, 2> padding = {};
    std::array<float, 4> shape = {};
};

// Largest polyline a drag path block can describe.
inline constexpr std::size_t kMaxDragPathPoints = (std::size_t{1} << 31) - 1;

// The drag path block for a marquee of the given kind (none, rect or ellipse; its four shape
// values in document coordinates) and a polyline of polylinePointCount points. Two or more
// points make a polyline block that keeps the marquee's shape; fewer bind no points (count 0)
// and show the marquee. A none marquee has a zero shape; a polyline kind passed as the
// marquee counts as none.
inline DragPathFragmentRecord makeDragPathRecord(const CanvasViewUniforms& uniforms,
                                                 DragPathKind marquee, std::array<float, 4> shape,
                                                 std::size_t polylinePointCount) {
    DragPathFragmentRecord record;
    record.uniforms = packViewUniforms(uniforms);
    const bool hasShape = marquee == DragPathKind::rect || marquee == DragPathKind::ellipse;
    record.shape = hasShape ? shape : std::array<float, 4>{};
    if (polylinePointCount >= 2) {
        record.kind = DragPathKind::polyline;
        record.pointCount =
            static_cast<std::uint32_t>(std::min(polylinePointCount, kMaxDragPathPoints));
    } else {
        record.kind = hasShape ? marquee : DragPathKind::none;
    }
    return record;
}

// moveToolFragmentShader: 64 bytes. The frame is rect (document pixels) turned by rotation
// (radians, y downwards) about the rect's centre, as the move tool turns the pixels.
struct MoveToolFragmentRecord {
    PackedViewUniforms uniforms;
    float rotation = 0;
    std::array<std::uint32_t, 2> zero = {};
    std::uint32_t padding = 0;
    std::array<float, 4> rect = {};  // x, y, width, height
};

// freeTransformFragmentShader: 128 bytes; points in document coordinates, x then y.
struct FreeTransformFragmentRecord {
    PackedViewUniforms uniforms;
    std::array<float, 8> corners = {};   // top-left, top-right, bottom-right, bottom-left
    std::array<float, 16> handles = {};  // the eight handles, top-left to bottom-right
};

static_assert(sizeof(PackedViewUniforms) == 32);
static_assert(offsetof(PackedViewUniforms, canvasWidth) == 8);
static_assert(offsetof(PackedViewUniforms, viewportOffsetX) == 16);
static_assert(offsetof(PackedViewUniforms, zoom) == 24);
static_assert(offsetof(PackedViewUniforms, scaleFactor) == 28);

static_assert(sizeof(BackgroundFragmentRecord) == 48);
static_assert(offsetof(BackgroundFragmentRecord, color) == 32);
static_assert(sizeof(ViewUniformsFragmentRecord) == 32);
static_assert(sizeof(DocumentFragmentRecord) == 72);
static_assert(offsetof(DocumentFragmentRecord, regionX) == 48);
static_assert(offsetof(DocumentFragmentRecord, channelVisibility) == 32);
static_assert(offsetof(DocumentFragmentRecord, zero) == 44);
static_assert(sizeof(SelectionOverlayFragmentRecord) == 48);
static_assert(offsetof(SelectionOverlayFragmentRecord, animationOffset) == 32);
static_assert(offsetof(SelectionOverlayFragmentRecord, zero) == 36);
static_assert(offsetof(SelectionOverlayFragmentRecord, padding) == 44);
static_assert(sizeof(DragPathFragmentRecord) == 64);
static_assert(offsetof(DragPathFragmentRecord, kind) == 32);
static_assert(offsetof(DragPathFragmentRecord, pointCount) == 36);
static_assert(offsetof(DragPathFragmentRecord, padding) == 40);
static_assert(offsetof(DragPathFragmentRecord, shape) == 48);
static_assert(sizeof(MoveToolFragmentRecord) == 64);
static_assert(offsetof(MoveToolFragmentRecord, rotation) == 32);
static_assert(offsetof(MoveToolFragmentRecord, zero) == 36);
static_assert(offsetof(MoveToolFragmentRecord, padding) == 44);
static_assert(offsetof(MoveToolFragmentRecord, rect) == 48);
static_assert(sizeof(FreeTransformFragmentRecord) == 128);
static_assert(offsetof(FreeTransformFragmentRecord, corners) == 32);
static_assert(offsetof(FreeTransformFragmentRecord, handles) == 64);

}  // namespace velvik::gpu
