/*
 * Records a selection change as two mask snapshots with their flags and writes either side back
 * into the mask on undo or redo. create takes the before-side and must run ahead of the change;
 * one of the two capture methods then fills the after-side, without which redo does nothing. Both
 * snapshots and every restore use the extent chosen at creation, because it decides whether rows
 * outside a snapshot are zeroed or kept.
 */
#include "commands/SelectionChangeOperation.h"

#include "engine/Document.h"

namespace velvik {

TextureSnapshotPtr SelectionChangeOperation::takeSnapshot(gpu::Texture& mask, SnapshotExtent extent,
                                                          const gpu::GpuContext& context) {
    if (extent == SnapshotExtent::rowsInUse)
        return TextureSnapshot::createOfRowsInUse(mask, context);
    return TextureSnapshot::create(mask, std::nullopt, context);
}

std::unique_ptr<SelectionChangeOperation> SelectionChangeOperation::create(
    const QString& actionName, Document& document, const gpu::GpuContext& context,
    SnapshotExtent extent) {
    const SelectionPtr& selection = document.selection();
    if (!selection)
        return nullptr;
    TextureSnapshotPtr snapshot =
        takeSnapshot(*selection->maskTexture()->texture(), extent, context);
    // Without a before-side undo would have nothing to restore, so no operation is made; the other
    // methods rely on this and dereference snapshotBefore_ unchecked.
    if (!snapshot)
        return nullptr;
    return std::unique_ptr<SelectionChangeOperation>(new SelectionChangeOperation(
        actionName, document, std::move(snapshot), selection->flags(), extent, context));
}

SelectionChangeOperation::SelectionChangeOperation(const QString& actionName, Document& document,
                                                   TextureSnapshotPtr snapshotBefore,
                                                   Selection::Flags flagsBefore,
                                                   SnapshotExtent extent,
                                                   const gpu::GpuContext& context)
    : actionName_(actionName),
      document_(document.weak_from_this()),
      snapshotBefore_(std::move(snapshotBefore)),
      flagsBefore_(flagsBefore),
      extent_(extent),
      context_(context) {}

void SelectionChangeOperation::captureAfter() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->selection())
        return;
    const Selection& selection = *document->selection();
    snapshotAfter_ = takeSnapshot(*selection.maskTexture()->texture(), extent_, context_);
    flagsAfter_ = selection.flags();
}

void SelectionChangeOperation::captureAfterUnchangedMask() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->selection())
        return;
    // Shares the pointer, not a copy of the pixels; memoryCost compares the two pointers to count
    // a shared snapshot once.
    snapshotAfter_ = snapshotBefore_;
    flagsAfter_ = document->selection()->flags();
}

UndoStepResult SelectionChangeOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    // Both parts are needed: captureAfter can record flags although its snapshot failed, and those
    // flags alone would not match the mask.
    if (!document || !document->selection() || !snapshotAfter_ || !flagsAfter_)
        return UndoStepResult::done();
    return restore(*document->selection(), *snapshotAfter_, *flagsAfter_);
}

UndoStepResult SelectionChangeOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->selection())
        return UndoStepResult::done();
    return restore(*document->selection(), *snapshotBefore_, flagsBefore_);
}

UndoStepResult SelectionChangeOperation::restore(Selection& selection,
                                                 const TextureSnapshot& snapshot,
                                                 Selection::Flags flags) const {
    // The flags follow the mask only when it was written, so that they never describe pixels
    // the mask does not hold.
    const auto outside = extent_ == SnapshotExtent::rowsInUse
                             ? TextureSnapshot::OutsideRegion::zero
                             : TextureSnapshot::OutsideRegion::keep;
    // A band snapshot of rows 100 to 199, for example, puts those rows back and zeros the others;
    // keeping them would leave rows selected that only the other state had.
    if (!snapshot.restore(*selection.maskTexture()->texture(), context_, outside))
        return UndoStepResult::failed(Document::kLayerTextureFailure);
    selection.setFlags(flags);
    return UndoStepResult::done();
}

std::int64_t SelectionChangeOperation::memoryCost() const {
    // With a before-side of 4 MB and a separate after-side of 1 MB the cost is 5 MB; when both are
    // one snapshot it is 4 MB.
    const bool separateAfter = snapshotAfter_ && snapshotAfter_ != snapshotBefore_;
    return snapshotBefore_->memorySize() + (separateAfter ? snapshotAfter_->memorySize() : 0);
}

bool SelectionChangeOperation::memoryCostSettled() const {
    // The cost can still shrink while either snapshot is waiting for compression; an absent
    // after-snapshot does not hold this up.
    return !snapshotBefore_->compressionPending() &&
           !(snapshotAfter_ && snapshotAfter_->compressionPending());
}

}  // namespace velvik
