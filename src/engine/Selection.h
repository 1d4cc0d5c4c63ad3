#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <span>

#include "engine/MaskTexture.h"
#include "gpu/GpuContext.h"

namespace velvik {

// A document's selection: a mask of canvas size (1 selected, 0 not) and two flags that the
// operations below keep up to date (nothing recomputes them from the pixels). Held by
// std::shared_ptr; main thread only.
//
// Every shape operation first rewrites the mask and waits for the device, then sets the
// flags, hasSelection first; when the mask could not be written (no command buffer, a
// rejected dispatch, input refused) the flags keep their values. Each returns whether the
// mask was written. Coordinates are canvas pixels, origin top-left, y downwards.
class Selection : public QObject {
    Q_OBJECT

public:
    // The two flags alone, as the selection's undo record saves them.
    struct Flags {
        bool hasSelection = false;
        bool isFullSelection = false;
        friend bool operator==(const Flags&, const Flags&) = default;
    };

    // An empty selection of width x height pixels, or null when its mask cannot be created.
    static std::shared_ptr<Selection> create(std::int64_t width, std::int64_t height,
                                             const gpu::GpuContext& context);
    // The mask create gives its selection (all 0), or null when it cannot be created. Makes no
    // QObject, so it may run on any thread, beside other work.
    static MaskTexturePtr makeEmptyMask(std::int64_t width, std::int64_t height,
                                        const gpu::GpuContext& context);
    // An empty selection over mask, made by makeEmptyMask; null when mask is.
    static std::shared_ptr<Selection> createOverEmptyMask(MaskTexturePtr mask);

    // The selected pixels; never replaced.
    const MaskTexturePtr& maskTexture() const { return maskTexture_; }

    // Something is selected. Compares.
    bool hasSelection() const { return hasSelection_; }
    void setHasSelection(bool hasSelection);
    // The whole canvas is selected. Compares.
    bool isFullSelection() const { return isFullSelection_; }
    void setIsFullSelection(bool isFullSelection);
    // Both flags; setting them leaves the mask as it is.
    Flags flags() const { return {hasSelection_, isFullSelection_}; }
    void setFlags(Flags flags);

    // Mask all 1; full selection.
    bool selectAll(const gpu::GpuContext& context);
    // Mask all 0; no selection.
    bool deselect(const gpu::GpuContext& context);
    // Mask v -> 1 - v. Full becomes none, none becomes full, partial stays partial whatever
    // the inverted mask holds.
    bool invert(const gpu::GpuContext& context);
    // The rectangle, clipped to the mask, with its edge softened over featherRadius pixels
    // (negative or non-finite: 0); the whole mask is rewritten. Full when the clipped
    // rectangle is the whole mask (whatever the feather), none when it is empty, else partial.
    bool selectRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                    float featherRadius, const gpu::GpuContext& context);
    // The ellipse with the given centre and radii; none when a radius is <= 0, else partial
    // (even when it covers the canvas). Refused (nothing changes) when a value is not finite.
    bool selectEllipse(float centerX, float centerY, float radiusX, float radiusY,
                       float featherRadius, const gpu::GpuContext& context);
    // The polygon closed from the last point to the first; partial. Refused (nothing changes)
    // with fewer than 3 points or a coordinate that is not finite.
    bool selectPolygon(std::span<const gpu::PolygonPoint> points, const gpu::GpuContext& context);

    // Whether the mask pixel at (x, y) is above 0; false outside the mask or when the pixel
    // cannot be read back.
    bool contains(std::int64_t x, std::int64_t y, const gpu::GpuContext& context) const;

Q_SIGNALS:
    void hasSelectionChanged();
    void isFullSelectionChanged();

private:
    explicit Selection(MaskTexturePtr maskTexture);

    const MaskTexturePtr maskTexture_;
    bool hasSelection_ = false;
    bool isFullSelection_ = false;
};

using SelectionPtr = std::shared_ptr<Selection>;

}  // namespace velvik
