/*
 * Keeps the tool choice as a stack whose last entry is current, and passes lasting choices on to
 * the active document. Palette presses and document switches both end in selectTool, which
 * replaces the stack, updates the document and then posts the change. Temporary tools touch only
 * the stack, so the document never records them.
 */
#include "engine/ToolState.h"

#include <algorithm>

#include "engine/Document.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/Observable.h"

namespace velvik {
namespace {

void postToolChanged() {
    NotificationCenter::defaultCenter().post(notifications::toolChanged);
}

}  // namespace

ToolState::ToolState() = default;
ToolState::~ToolState() = default;

void ToolState::setActiveDocument(const std::shared_ptr<Document>& document) {
    storeReported(this, activeDocument_, std::weak_ptr<Document>(document),
                  &ToolState::activeDocumentChanged);
}

void ToolState::setToolStack(std::vector<Tool> stack) {
    storeCompared(this, toolStack_, std::move(stack), &ToolState::toolStackChanged);
}

Tool ToolState::currentTool() const {
    return toolStack_.empty() ? Tool::hand : toolStack_.back();
}

void ToolState::setSelectedVariants(ToolVariants variants) {
    storeCompared(this, selectedVariants_, std::move(variants),
                  &ToolState::selectedVariantsChanged);
}

void ToolState::setSelectedVariant(const QString& slotID, Tool tool) {
    selectedVariants_[slotID] = tool;
    Q_EMIT selectedVariantsChanged();
}

void ToolState::setBrushSettings(const BrushSettings& settings) {
    storeReported(this, brushSettings_, settings, &ToolState::brushSettingsChanged);
}

void ToolState::setEraserSettings(const EraserSettings& settings) {
    storeReported(this, eraserSettings_, settings, &ToolState::eraserSettingsChanged);
}

void ToolState::setSelectionSettings(const SelectionSettings& settings) {
    storeReported(this, selectionSettings_, settings, &ToolState::selectionSettingsChanged);
}

void ToolState::setMagicWandSettings(const MagicWandSettings& settings) {
    storeReported(this, magicWandSettings_, settings, &ToolState::magicWandSettingsChanged);
}

void ToolState::setZoomSettings(const ZoomSettings& settings) {
    storeReported(this, zoomSettings_, settings, &ToolState::zoomSettingsChanged);
}

void ToolState::selectTool(Tool tool) {
    // Drops temporary tools as well. When tool is already the only entry, toolStackChanged stays
    // silent, but toolChanged is still posted below.
    setToolStack({tool});
    if (const std::shared_ptr<Document> document = activeDocument()) {
        document->setSelectedTool(tool);
        document->setSelectedVariants(selectedVariants_);
    }
    postToolChanged();
}

void ToolState::pushTemporaryTool(Tool tool) {
    toolStack_.push_back(tool);
    Q_EMIT toolStackChanged();
    postToolChanged();
}

void ToolState::popTemporaryTool() {
    // The bottom entry stays, so a pop without a matching push can't remove the selected tool.
    if (toolStack_.size() < 2)
        return;
    toolStack_.pop_back();
    Q_EMIT toolStackChanged();
    postToolChanged();
}

void ToolState::selectSlot(const ToolSlot& slot) {
    const std::vector<Tool>& candidates = slot.tools();
    if (candidates.empty())
        return;
    // A temporary tool counts as current: with [brush, lassoSelect], pressing the lasso cell
    // selects polygonalLassoSelect and drops brush.
    const Tool current = currentTool();
    const auto found = std::find(candidates.begin(), candidates.end(), current);
    if (found != candidates.end() && candidates.size() >= 2) {
        // Wraps after the last variant: rectangleSelect, ellipseSelect, then rectangleSelect
        // again.
        const auto next =
            std::next(found) == candidates.end() ? candidates.begin() : std::next(found);
        // Must precede selectTool, which copies the variants into the document; afterwards, the
        // document would keep the old choice.
        setSelectedVariant(slot.id(), *next);
        selectTool(*next);
        return;
    }
    if (slot.isGroup()) {
        // Coming from another cell, the press returns to the remembered variant without advancing
        // it.
        const auto remembered = selectedVariants_.find(slot.id());
        selectTool(remembered != selectedVariants_.end() ? remembered->second : candidates.front());
        return;
    }
    selectTool(candidates.front());
}

// The order matters: selectTool writes this state's variants into the active document, so the
// document's own must be loaded first or the previous document's would overwrite them. A null
// document only clears the active one; the stack and variants stay.
void ToolState::restoreDocumentTool(const std::shared_ptr<Document>& document) {
    setActiveDocument(document);
    if (!document)
        return;
    setSelectedVariants(document->selectedVariants());
    selectTool(document->selectedTool());
}

}  // namespace velvik
