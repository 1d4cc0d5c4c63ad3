#include "commands/SelectionChangeOperation.h"

#include "engine/Document.h"

namespace velvik {

std::unique_ptr<SelectionChangeOperation> SelectionChangeOperation::create(
    const QString& actionName, Document& document, const gpu::GpuContext& context) {
    const SelectionPtr& selection = document.selection();
    if (!selection)
        return nullptr;
    TextureSnapshotPtr snapshot =
        TextureSnapshot::create(*selection->maskTexture()->texture(), std::nullopt, context);
    if (!snapshot)
        return nullptr;
    return std::unique_ptr<SelectionChangeOperation>(new SelectionChangeOperation(
        actionName, document, std::move(snapshot), selection->flags(), context));
}

SelectionChangeOperation::SelectionChangeOperation(const QString& actionName, Document& document,
                                                   TextureSnapshotPtr snapshotBefore,
                                                   Selection::Flags flagsBefore,
                                                   const gpu::GpuContext& context)
    : actionName_(actionName),
      document_(document.weak_from_this()),
      snapshotBefore_(std::move(snapshotBefore)),
      flagsBefore_(flagsBefore),
      context_(context) {}

void SelectionChangeOperation::captureAfter() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->selection())
        return;
    const Selection& selection = *document->selection();
    snapshotAfter_ =
        TextureSnapshot::create(*selection.maskTexture()->texture(), std::nullopt, context_);
    flagsAfter_ = selection.flags();
}

void SelectionChangeOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->selection() || !snapshotAfter_ || !flagsAfter_)
        return;
    Selection& selection = *document->selection();
    // The flags follow the mask only when it was written, so that they never describe pixels
    // the mask does not hold.
    if (snapshotAfter_->restore(*selection.maskTexture()->texture(), context_))
        selection.setFlags(*flagsAfter_);
}

void SelectionChangeOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !document->selection())
        return;
    Selection& selection = *document->selection();
    if (snapshotBefore_->restore(*selection.maskTexture()->texture(), context_))
        selection.setFlags(flagsBefore_);
}

std::int64_t SelectionChangeOperation::memoryCost() const {
    return snapshotBefore_->memorySize() + (snapshotAfter_ ? snapshotAfter_->memorySize() : 0);
}

}  // namespace velvik
