#pragma once

#include <QMetaObject>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/dialogs/LevelsHistogram.h"
#include "engine/TextureSnapshot.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/KernelRecords.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;
class Layer;

// The kernel record of one Levels pass, with the points scaled to 0...1. The values are made
// safe here, whatever the window's fields hold: black into 0...254 (NaN 0), white into
// 1...255 (NaN 255), and a black point at or above the white point raises the white point to
// black + 1; gamma into 0.01...100, where values at or below 0 take 0.01 and NaN takes 1.
gpu::LevelsRecord makeLevelsRecord(ColorMode colorMode, bool selectionMaskBound, float blackPoint,
                                   float whitePoint, float gamma);

// One Levels adjustment of a layer: the histogram of its pixels when it opened, the values a
// preview shows, and its end by OK (the values written into the layer, one "Levels" undo step)
// or Cancel. The layer is not touched before OK, nor copied: the canvas shows the preview
// through the view composite (see LayerPreview), so a step costs the view rather than the
// layer, and the thumbnails and a save read the layer's own pixels meanwhile. OK writes the
// adjusted pixels into a new texture and keeps the old one, as it is, as the undo snapshot.
//
// It also ends by itself, as Cancel, when the document changes under it: any step recorded,
// undone or redone on the document's undo stack, a change of canvas size or colour mode, the
// layer's texture replaced, or the document released. It then emits interrupted(). The shell
// ends the adjustment before it runs a command, an undo, a save or a close (see
// LevelsWindow::documentWillChange).
//
// Main thread only. The document must be held by a std::shared_ptr; the context must outlive
// the adjustment and the undo history it records into.
class LevelsAdjustment : public QObject {
    Q_OBJECT

public:
    // Whether the document's selected node is a layer with a texture, which begin() needs.
    static bool canBegin(const Document& document);
    // Opens an adjustment of the document's selected layer and counts its histogram. Null
    // (nothing changed) when canBegin() is false. When the layer's pixels cannot be read the
    // adjustment still opens, but isOpen() is false: previews do nothing and both ends change
    // nothing.
    static std::unique_ptr<LevelsAdjustment> begin(const std::shared_ptr<Document>& document,
                                                   const gpu::GpuContext& context);
    // Ends nothing: the owner ends an open adjustment with commit() or cancel() first.
    ~LevelsAdjustment() override;

    // The layer was read: previews run and OK records.
    bool isOpen() const { return open_; }
    std::shared_ptr<Document> document() const { return document_.lock(); }
    const QUuid& layerID() const { return layerID_; }
    // The layer's histogram when the adjustment opened (sampled, see histogramSamplingStep);
    // empty when it is not open.
    const LevelsHistogram& histogram() const { return histogram_; }

    // Takes the values to show (0...255 scale for the points) as the kernel record that OK
    // writes with, within the selection when the document has one; the layer is left alone.
    // Nothing when the adjustment is not open, the document or the layer is gone, or the
    // layer no longer holds the texture the adjustment opened on.
    void preview(float blackPoint, float whitePoint, float gamma);
    // The record of the last preview; none before the first one or once the adjustment ended.
    const std::optional<gpu::LevelsRecord>& previewRecord() const { return record_; }
    // A slider drag starts or ends: composite thumbnails are held back meanwhile.
    void beginDrag();
    void endDrag();

    // OK: writes the layer's pixels through the levels kernel with the last preview's record,
    // records one "Levels" step, sets isDirty and needsCompositing, marks the thumbnails dirty.
    // One pass reads the layer's texture and writes a new one, which the layer takes; the old
    // texture is the step's snapshot as it is. Without memory for a new texture, the layer is
    // snapshotted and adjusted in place. When the kernel cannot run, nothing changes and
    // nothing is recorded.
    void commit();
    // Cancel: the layer, the dirty flag and the history stay as they were.
    void cancel();

Q_SIGNALS:
    // The document changed under the open adjustment, which has ended as described above.
    void interrupted();

private:
    LevelsAdjustment(const std::shared_ptr<Document>& document, const std::shared_ptr<Layer>& layer,
                     const gpu::GpuContext& context);

    // The layer of the adjustment in the live document's tree; null when either is gone.
    std::shared_ptr<Layer> findLayer() const;
    // Whether the layer's current texture is the one the adjustment opened on.
    bool holdsAdjustedTexture(const Layer& layer) const;
    void watchDocument(Document& document, Layer& layer);
    void stopWatching();
    // Ends the open adjustment after the document changed.
    void endAfterChange();
    // Ends the adjustment and balances an unfinished drag.
    void close(Document* document);

    std::weak_ptr<Document> document_;
    QUuid layerID_;
    std::weak_ptr<gpu::Texture> texture_;
    const gpu::GpuContext& context_;
    gpu::PixelFormat pixelFormat_ = gpu::PixelFormat::Invalid;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    bool open_ = false;
    LevelsHistogram histogram_{};
    std::optional<gpu::LevelsRecord> record_;
    bool dragging_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velvik
