#pragma once

// What the move tool and free transform share: finding the texture they edit, the copy their
// commit draws from, the drawing passes (also used by the canvas to preview a gesture), and the
// hit test of the eight handles and the rotate ring around them.

#include <QCursor>
#include <QPointF>
#include <QTransform>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class CanvasToolView;
class Document;
class Layer;

// The part of a frame under the pointer. The eight scale handles come first, in the order
// they are hit-tested.
enum class TransformHandle {
    topLeft,
    topCenter,
    topRight,
    middleLeft,
    middleRight,
    bottomLeft,
    bottomCenter,
    bottomRight,
    inside,
    rotate,
};

inline constexpr double kHandleHitRadius = 6.0;    // view points
inline constexpr double kRotateRingRadius = 15.0;  // view points, beyond the handle radius
// Shift snaps a rotation to this step, halves rounding away from zero.
inline constexpr double kRotationSnapStep = 3.14159265358979323846 / 12.0;

bool isCornerHandle(TransformHandle handle);

// The selected node when it is a layer with a texture to edit; null otherwise.
std::shared_ptr<Layer> selectedEditableLayer(const Document& document);
// True when edits of the layer go to its mask.
bool editsMask(const Layer& layer);
// The texture a gesture edits, found again by id on every use, so that selecting another
// layer (or the mask) mid-gesture never redirects the edit. Null when it is gone.
gpu::TexturePtr editTarget(const Document& document, const QUuid& layerID, bool mask);

// A private copy of the whole texture (same size and format); null when it cannot be made.
gpu::TexturePtr copyTexture(const gpu::GpuContext& context, gpu::Texture& source);

// The drawing passes: the whole target is drawn from the copy (which may have another size).
// False when the pass could not run (the target is then unchanged).
bool drawTranslated(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                    std::int32_t dx, std::int32_t dy, ColorMode mode);
bool drawScaled(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                const std::array<float, 4>& from, const std::array<float, 4>& to, ColorMode mode);
bool drawRotated(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                 QPointF centre, float angle, ColorMode mode);
// transform maps the copy's positions to the target's; it must be invertible.
bool drawTransformed(const gpu::GpuContext& context, gpu::Texture& target, gpu::Texture& copy,
                     const QTransform& transform, ColorMode mode);

// The handle (at most kHandleHitRadius from its point) or else the ring (at most
// kRotateRingRadius from any handle point) under viewPoint; handle points are in document
// coordinates, in TransformHandle order. Points the view cannot convert are skipped.
std::optional<TransformHandle> hitHandleOrRing(const CanvasToolView& view,
                                               const std::array<QPointF, 8>& handlePoints,
                                               QPointF viewPoint);

// The cursor for the pointer over a frame: the move cursor on the body, the rotate cursor on
// the ring, the arrow on a handle or elsewhere.
QCursor hoverCursor(std::optional<TransformHandle> hit);

// Draws a gesture's change into the layer's pixels (or its mask's) once, at its commit, and
// records it as one undo step named name. draw(destination, source) must write every pixel of
// destination (of the target's size and format) from source, the target as it is. The
// layer's own pixels are drawn into a new texture from the device's pool that replaces the
// layer's, and the replaced texture becomes the record's before-snapshot as it is (see
// swapInLayerTexture); a mask, or a layer when the device has no texture to give, is copied and
// drawn in place, the copy becoming the snapshot. The record captures the changed
// pixels on its first undo. False, with nothing changed, when it could not be done.
bool commitLayerChange(
    Document& document, const std::shared_ptr<Document>& owner, const QUuid& layerID, bool mask,
    const QString& name,
    const std::function<bool(gpu::Texture& destination, gpu::Texture& source)>& draw,
    const gpu::GpuContext& context);

// The content rectangle of the texture a tool edits (layerContentBoundingRect), kept with the
// texture's revision so that asking again before the texture changes costs nothing.
class ContentBoundsCache {
public:
    // The rectangle of the pixels with content, none when there are none or the search
    // could not run.
    std::optional<gpu::PixelRect> bounds(const gpu::GpuContext& context,
                                         const gpu::TexturePtr& texture, ColorMode mode,
                                         bool isLayerMask);
    // Records bounds as the rectangle of texture as it is now, for a caller that knows it
    // exactly without a search (a translation that kept all the content inside).
    void remember(const gpu::TexturePtr& texture, bool isLayerMask,
                  std::optional<gpu::PixelRect> bounds);
    void clear() { texture_.reset(); }
    // Whether bounds is known to be the rectangle of texture as it is now.
    bool holds(const gpu::TexturePtr& texture, bool isLayerMask,
               std::optional<gpu::PixelRect> bounds) const;

private:
    std::weak_ptr<const gpu::Texture> texture_;
    std::uint64_t revision_ = 0;
    bool isLayerMask_ = false;
    std::optional<gpu::PixelRect> bounds_;
};

// angle rounded to the nearest multiple of kRotationSnapStep.
double snappedAngle(double angle);

}  // namespace velvik
