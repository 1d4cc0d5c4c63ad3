#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

#include "engine/TextureSnapshot.h"
#include "engine/UndoableOperation.h"
#include "gpu/ColorModes.h"
#include "gpu/Geometry.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Document;
class Layer;

// The undo records of pixel changes to one layer, or to that layer's mask. Each holds its
// document weakly and finds the layer again by id whenever it runs, so a record outlives its
// layer harmlessly: when the document, the layer, its texture or (for a mask record) its mask is
// gone, undo and redo do nothing. A snapshot that cannot be restored (it fails to decode, or no
// longer fits the texture) or a kernel that cannot run leaves the texture untouched, changes
// nothing else either, and fails the step with Document::kLayerTextureFailure.
//
// Records are made on the main thread and run only through the document's undo and redo,
// which also set the document's flags; the records themselves touch neither flag. The GPU
// context must outlive every record that names it.
class PixelOperation : public UndoableOperation {
public:
    QString actionName() const override { return actionName_; }
    // The bytes the record's snapshots hold now (compressed once their compression is done):
    // the before-snapshot, plus the after-snapshot once there is one. Fill and invert records
    // never keep an after-snapshot; they compute the change again on redo.
    std::int64_t memoryCost() const override;
    bool memoryCostSettled() const override;

    const QUuid& layerID() const { return layerID_; }
    // The changed texture as it was before the change; never null.
    const TextureSnapshotPtr& snapshotBefore() const { return snapshotBefore_; }
    // The changed texture as it was after the change; null until someone supplies it.
    const TextureSnapshotPtr& snapshotAfter() const { return snapshotAfter_; }
    bool useMask() const { return useMask_; }

protected:
    // snapshotBefore must not be null.
    PixelOperation(QString actionName, std::weak_ptr<Document> document, QUuid layerID,
                   TextureSnapshotPtr snapshotBefore, const gpu::GpuContext& context, bool useMask);

    // The layer of the record, found by id in the live document; null when either is gone.
    std::shared_ptr<Layer> findLayer() const;
    // The texture the record changes: the layer mask's when useMask, else the layer's own.
    gpu::TexturePtr findTarget() const;
    // Writes snapshot into the target and marks the layer's thumbnails dirty. Nothing (and
    // done) when there is no target; a failure, with nothing changed, when the snapshot cannot
    // be restored.
    UndoStepResult restoreIntoTarget(const TextureSnapshot& snapshot) const;
    // Takes the after-snapshot from the target the first time it is asked for (the changed
    // pixels are read back lazily, on the first undo), then restores the before-snapshot. A
    // failure, with nothing changed, when either cannot be done.
    UndoStepResult captureAfterThenRestoreBefore();
    // Marks the layer's thumbnails dirty on its document's thumbnail manager.
    void markLayerDirty() const;

    const gpu::GpuContext& context() const { return context_; }
    void setSnapshotAfterValue(TextureSnapshotPtr snapshot) {
        snapshotAfter_ = std::move(snapshot);
    }
    void setActionNameValue(QString name) { actionName_ = std::move(name); }

private:
    QString actionName_;
    std::weak_ptr<Document> document_;
    QUuid layerID_;
    TextureSnapshotPtr snapshotBefore_;
    TextureSnapshotPtr snapshotAfter_;
    const gpu::GpuContext& context_;
    bool useMask_;
};

// A fill of the whole layer, or of its whole mask, with one colour. Pushed with pushAndApply:
// its first redo() performs the fill. Redo fills again (no after-snapshot is kept); undo
// restores the before-snapshot.
class FillLayerOperation final : public PixelOperation {
public:
    // fillColor is unpremultiplied sRGB (0...1 each); maskFillValue is its grey value, written
    // instead when useMask.
    FillLayerOperation(QString actionName, std::weak_ptr<Document> document, QUuid layerID,
                       TextureSnapshotPtr snapshotBefore, gpu::Rgba fillColor, ColorMode colorMode,
                       const gpu::GpuContext& context, bool useMask, float maskFillValue);

    UndoStepResult redo() override;
    UndoStepResult undo() override;

    gpu::Rgba fillColor() const { return fillColor_; }
    ColorMode colorMode() const { return colorMode_; }
    float maskFillValue() const { return maskFillValue_; }

private:
    gpu::Rgba fillColor_;
    ColorMode colorMode_;
    float maskFillValue_;
};

// A fill restricted to the selection. Pushed after the fill was made. The first undo reads the
// filled pixels back as the after-snapshot, then restores the before-snapshot; redo restores
// the after-snapshot (nothing while there is none).
class FillSelectionOperation final : public PixelOperation {
public:
    FillSelectionOperation(QString actionName, std::weak_ptr<Document> document, QUuid layerID,
                           TextureSnapshotPtr snapshotBefore, TextureSnapshotPtr snapshotAfter,
                           const gpu::GpuContext& context, bool useMask);

    UndoStepResult redo() override;
    UndoStepResult undo() override;
};

// An inversion of the layer's colours (within a selection or everywhere), or of its whole
// mask. Redo restores the before-snapshot and inverts again, so it always yields one inversion
// of the pixels from before the command, within the selection as it was then.
class InvertLayerOperation final : public PixelOperation {
public:
    // selection is a snapshot of the selection mask the inversion was limited to, or null for
    // an inversion of every pixel. The mask itself would not do: a canvas size step gives the
    // document a new selection, the selection steps undone below it restore into that one,
    // and the old mask keeps whatever the later steps wrote into it.
    InvertLayerOperation(QString actionName, std::weak_ptr<Document> document, QUuid layerID,
                         TextureSnapshotPtr snapshotBefore, ColorMode colorMode,
                         TextureSnapshotPtr selection, const gpu::GpuContext& context,
                         bool useMask);

    UndoStepResult redo() override;
    UndoStepResult undo() override;
    // The before-snapshot's bytes plus the selection snapshot's.
    std::int64_t memoryCost() const override;
    bool memoryCostSettled() const override;

    ColorMode colorMode() const { return colorMode_; }
    const TextureSnapshotPtr& selectionSnapshot() const { return selection_; }

private:
    ColorMode colorMode_;
    TextureSnapshotPtr selection_;
};

// A Levels adjustment of the layer's own texture, pushed after the adjusted pixels were
// written. Undo captures the after-snapshot on its first run, then restores the before one;
// redo restores the after-snapshot.
class LevelsOperation final : public PixelOperation {
public:
    LevelsOperation(QString actionName, std::weak_ptr<Document> document, QUuid layerID,
                    TextureSnapshotPtr snapshotBefore, TextureSnapshotPtr snapshotAfter,
                    const gpu::GpuContext& context);

    UndoStepResult redo() override;
    UndoStepResult undo() override;
};

// A move, rotation, scaling or free transform of the layer's pixels or of its mask. Created
// when the edit starts (snapshotting the texture) or when it commits (with the before-snapshot
// its creator took), completed by its creator, who may set the after-snapshot and then pushes
// it. Without an after-snapshot the first undo reads the changed pixels back as one.
class MoveLayerOperation final : public PixelOperation {
public:
    // A record named "Move" holding a snapshot of the layer's texture, or of its mask's when
    // useMask. Null when that texture is missing or cannot be snapshotted.
    static std::unique_ptr<MoveLayerOperation> create(const std::shared_ptr<Document>& document,
                                                      const Layer& layer, bool useMask,
                                                      const gpu::GpuContext& context);
    // A record named "Move" holding before (which must not be null) as the layer's texture,
    // or its mask's when useMask, as it was before the edit.
    static std::unique_ptr<MoveLayerOperation> createWithSnapshot(
        const std::shared_ptr<Document>& document, const Layer& layer, bool useMask,
        TextureSnapshotPtr before, const gpu::GpuContext& context);

    UndoStepResult redo() override;
    UndoStepResult undo() override;

    void setActionName(QString name) { setActionNameValue(std::move(name)); }
    void setSnapshotAfter(TextureSnapshotPtr snapshot) {
        setSnapshotAfterValue(std::move(snapshot));
    }
    // The texture the record changes, resolved now; null when it cannot be found.
    gpu::TexturePtr targetTexture() const { return findTarget(); }

private:
    MoveLayerOperation(std::weak_ptr<Document> document, QUuid layerID,
                       TextureSnapshotPtr snapshotBefore, const gpu::GpuContext& context,
                       bool useMask);
};

}  // namespace velvik
