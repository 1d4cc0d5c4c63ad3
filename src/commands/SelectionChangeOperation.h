#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/Selection.h"
#include "engine/TextureSnapshot.h"
#include "engine/UndoableOperation.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Undo record of one change of a document's selection: whole-mask snapshots and the two flags
// before and after the change. Its creator makes it before changing the selection, then calls
// captureAfter() and pushes it. Restores go into whichever selection the document holds then.
// Holds the document weakly; every step does nothing once the document or its selection is
// gone. Sets no document flag and posts nothing.
class SelectionChangeOperation final : public UndoableOperation {
public:
    // Snapshots the document's selection as it is now. None when the document has no selection
    // or the snapshot cannot be taken; the creator then changes the selection unrecorded.
    // context must outlive the operation.
    //
    // With SnapshotExtent::rowsInUse (the selection tools' gestures) both snapshots hold only
    // the band of mask rows with something selected and restore zeros everywhere else, which
    // restores the same bytes: a selection usually leaves most rows empty, and reading them
    // costs less than copying and compressing them.
    enum class SnapshotExtent { wholeMask, rowsInUse };
    static std::unique_ptr<SelectionChangeOperation> create(
        const QString& actionName, Document& document, const gpu::GpuContext& context,
        SnapshotExtent extent = SnapshotExtent::wholeMask);
    // Writes snapshot into the selection's mask and, once written, sets flags.
    UndoStepResult restore(Selection& selection, const TextureSnapshot& snapshot,
                           Selection::Flags flags) const;

    // Records the after-state, replacing any earlier one. Nothing when the document or its
    // selection is gone; a snapshot that cannot be taken leaves the after-snapshot absent (and
    // redo then does nothing) while the flags are still recorded.
    void captureAfter();
    // Records the after-state of a change that left the mask as the before-snapshot holds it
    // (a selection move that never moved, for instance): the before-snapshot serves as the
    // after-snapshot too, so nothing is copied. The flags are read as captureAfter reads them.
    void captureAfterUnchangedMask();

    const TextureSnapshotPtr& snapshotBefore() const { return snapshotBefore_; }
    const TextureSnapshotPtr& snapshotAfter() const { return snapshotAfter_; }
    const Selection::Flags& flagsBefore() const { return flagsBefore_; }
    const std::optional<Selection::Flags>& flagsAfter() const { return flagsAfter_; }

    QString actionName() const override { return actionName_; }
    // Restores the after-state when both its parts were recorded.
    UndoStepResult redo() override;
    // Restores the before-state.
    UndoStepResult undo() override;
    // The bytes the two snapshots hold now (each shrinks once compressed; one snapshot serving
    // as both counts once).
    std::int64_t memoryCost() const override;
    bool memoryCostSettled() const override;

private:
    SelectionChangeOperation(const QString& actionName, Document& document,
                             TextureSnapshotPtr snapshotBefore, Selection::Flags flagsBefore,
                             SnapshotExtent extent, const gpu::GpuContext& context);
    // The snapshot of mask that extent asks for.
    static TextureSnapshotPtr takeSnapshot(gpu::Texture& mask, SnapshotExtent extent,
                                           const gpu::GpuContext& context);

    QString actionName_;
    std::weak_ptr<Document> document_;
    TextureSnapshotPtr snapshotBefore_;
    Selection::Flags flagsBefore_;
    TextureSnapshotPtr snapshotAfter_;
    std::optional<Selection::Flags> flagsAfter_;
    SnapshotExtent extent_;
    const gpu::GpuContext& context_;
};

}  // namespace velvik
