#pragma once

#include <QMetaObject>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/TextureSnapshot.h"
#include "gpu/Buffer.h"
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

// The pixels a histogram is counted from: the layer as it was when the adjustment opened.
// Immutable, so a background task may read it while the adjustment goes on.
struct LevelsSourcePixels {
    gpu::BufferPtr bytes;  // rows top-down, tightly packed
    gpu::PixelFormat pixelFormat = gpu::PixelFormat::Invalid;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// One Levels adjustment of a layer: the layer's pixels from when it opened, the values a
// preview shows, and its end by OK (the values written into the layer, one "Levels" undo step)
// or Cancel. The layer is not touched before OK: the canvas shows the preview through the view
// composite (see LayerPreview), so a step costs the view rather than the layer, and the
// histogram, the thumbnails and a save read the layer's own pixels meanwhile.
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
    // Opens an adjustment of the document's selected layer. Null (nothing changed) when
    // canBegin() is false. When the layer's pixels
    // cannot be copied the adjustment still opens, but isOpen() is false: previews do
    // nothing and both ends change nothing.
    static std::unique_ptr<LevelsAdjustment> begin(const std::shared_ptr<Document>& document,
                                                   const gpu::GpuContext& context);
    // Ends nothing: the owner ends an open adjustment with commit() or cancel() first.
    ~LevelsAdjustment() override;

    // The copy of the layer is held: previews run and OK records.
    bool isOpen() const { return source_.bytes != nullptr; }
    std::shared_ptr<Document> document() const { return document_.lock(); }
    const QUuid& layerID() const { return layerID_; }
    // None when the adjustment is not open.
    LevelsSourcePixels sourcePixels() const { return source_; }

    // Takes the values to show (0...255 scale for the points) as the kernel record that OK
    // writes with, within the selection when the document has one; the layer is left alone.
    // Nothing when the adjustment is not open, the document or the layer is gone, or the
    // layer's texture no longer fits the copy.
    void preview(float blackPoint, float whitePoint, float gamma);
    // The record of the last preview; none before the first one or once the adjustment ended.
    const std::optional<gpu::LevelsRecord>& previewRecord() const { return record_; }
    // A slider drag starts or ends: composite thumbnails are held back meanwhile.
    void beginDrag();
    void endDrag();

    // OK: writes the layer's pixels from the start through the levels kernel with the last
    // preview's record (one pass that reads the copy and writes the layer; the layer keeps
    // its pixels when the kernel cannot run), records one "Levels" step whose snapshot is the
    // copy itself, sets isDirty and needsCompositing, marks the thumbnails dirty.
    void commit();
    // Cancel: drops the copy; the layer, the dirty flag and the history stay as they were.
    void cancel();

Q_SIGNALS:
    // The document changed under the open adjustment, which has ended as described above.
    void interrupted();

private:
    LevelsAdjustment(const std::shared_ptr<Document>& document, const std::shared_ptr<Layer>& layer,
                     const gpu::GpuContext& context);

    // The layer of the adjustment in the live document's tree; null when either is gone.
    std::shared_ptr<Layer> findLayer() const;
    // Whether the layer's current texture is the one the adjustment copied and writes.
    bool holdsAdjustedTexture(const Layer& layer) const;
    void watchDocument(Document& document, Layer& layer);
    void stopWatching();
    // Ends the open adjustment after the document changed.
    void endAfterChange();
    // Drops the copy and balances an unfinished drag.
    void close(Document* document);

    std::weak_ptr<Document> document_;
    QUuid layerID_;
    std::weak_ptr<gpu::Texture> texture_;
    const gpu::GpuContext& context_;
    LevelsSourcePixels source_;
    std::optional<gpu::LevelsRecord> record_;
    bool dragging_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velvik
