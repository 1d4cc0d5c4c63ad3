/*
 * Carries out requests from keys, notifications, menu entries and panels on the active document.
 * Menu entries pass through run, the other named requests through perform, and a change made by a
 * panel through edit; these paths end open edits before the change where the request needs it.
 * Edits can be open in two places, the canvas and the Levels window, and endOpenEdits settles them
 * in that order. Notification observers are registered during construction and mostly translate a
 * name into a perform call. The canvas is looked up afresh for each request, so a missing canvas
 * or one showing another document is simply skipped.
 */
#include "app/ShellCommands.h"

#include <QWidget>

#include <algorithm>

#include "app/AppActions.h"
#include "app/AppState.h"
#include "app/FileFlows.h"
#include "app/RecentDocuments.h"
#include "app/WindowState.h"
#include "app/dialogs/LevelsWindow.h"
#include "canvas/CanvasView.h"
#include "commands/PixelCommands.h"
#include "commands/SelectionCommands.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/ToolSlot.h"
#include "engine/ToolState.h"

namespace velvik {
namespace {

// Commands that leave the document as it is: they only read it, change the view, open a window
// that changes nothing, or start a free transform (its request ends what is open itself, and
// only when it starts one).
bool leavesDocumentAlone(ActionID id) {
    // A command not listed here counts as changing the document, so a newly added one has open
    // edits ended before it runs until it is listed.
    switch (id) {
        case ActionID::about:
        case ActionID::copy:
        case ActionID::freeTransform:
        case ActionID::zoomIn:
        case ActionID::zoomOut:
        case ActionID::zoomActualSize:
        case ActionID::zoomFitOnScreen:
            return true;
        default:
            return false;
    }
}

// Converting to RGB first matters for colours held in another spec, such as HSV. The components
// run from 0 to 1, so opaque white becomes 1, 1, 1, 1.
gpu::Rgba srgbComponents(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()),
            static_cast<float>(rgb.blueF()), static_cast<float>(rgb.alphaF())};
}

}  // namespace

ShellCommands::ShellCommands(AppState& state, QWidget* window)
    : QObject(window), state_(state), window_(window) {
    // The state root receives this pointer before any observer is registered, so a notification
    // that arrives later finds the commands already in place. The state is held by reference and
    // must outlive this object.
    state.setShellCommands(this);
    observeNotifications();
}

ShellCommands::~ShellCommands() = default;

DocumentPtr ShellCommands::activeDocument() const {
    return state_.windowState().activeDocument();
}

CanvasView* ShellCommands::canvasShowing(const Document* document) const {
    // The lookup may not be set yet, may return null, or may return a canvas without a document;
    // all three end as null here, so callers need a single check.
    CanvasView* canvas = canvas_ ? canvas_() : nullptr;
    if (canvas == nullptr || !canvas->document())
        return nullptr;
    // A null argument accepts whichever document the canvas shows. Callers that mean the active
    // document therefore check that there is one before asking, as toolHasOpenEdit and offerToTool
    // do.
    return document == nullptr || canvas->document().get() == document ? canvas : nullptr;
}

// ---- the rule ----

void ShellCommands::finishOpenEdits(Document& document) {
    endOpenEdits(document, true);
}

void ShellCommands::canvasEditStarting(Document& document) {
    endOpenEdits(document, false);
}

void ShellCommands::leaveDocument(Document& document) {
    if (CanvasView* canvas = canvasShowing(&document))
        canvas->finishOpenEdits();
}

void ShellCommands::activeDocumentShown() {
    if (levelsWindow_)
        levelsWindow_->showPreview();
}

void ShellCommands::forgetClosedDocuments() {
    if (!levelsWindow_)
        return;
    // Holding a shared pointer keeps the adjusted document alive during the lookup by id, even
    // when the window state has already dropped it.
    const std::shared_ptr<Document> adjusted = levelsWindow_->adjustedDocument();
    if (adjusted && !state_.windowState().document(adjusted->id()))
        levelsWindow_->documentClosed();
}

void ShellCommands::endOpenEdits(Document& document, bool canvasToo) {
    // The canvas goes first because finishing its edit can record an undo step, which has to land
    // before the change that follows. With canvasToo false, a gesture that is just starting on the
    // canvas isn't ended by its own request.
    if (canvasToo)
        if (CanvasView* canvas = canvasShowing(&document))
            canvas->finishOpenEdits();
    if (levelsWindow_)
        levelsWindow_->documentWillChange(document);
}

bool ShellCommands::hasOpenEdit(const Document& document) const {
    // The two sources are independent: a document that the canvas doesn't show can still count as
    // having an open edit through a Levels adjustment.
    const CanvasView* canvas = canvasShowing(&document);
    return (canvas && canvas->hasOpenEdit()) ||
           (levelsWindow_ && levelsWindow_->isAdjusting(document));
}

bool ShellCommands::toolHasOpenEdit() const {
    const DocumentPtr active = activeDocument();
    const CanvasView* canvas = active ? canvasShowing(active.get()) : nullptr;
    if (!canvas)
        return false;
    // The handler can be null when the current tool has none, which reads as no open edit. Unlike
    // hasOpenEdit, this ignores the Levels window.
    const CanvasToolHandler* current = canvas->currentToolHandler();
    return current && current->hasOpenEdit();
}

void ShellCommands::edit(Document& document, const std::function<void()>& change) {
    // Open edits end before change runs, so a change that reads pixels or the selection sees the
    // finished result and its undo step comes after theirs.
    finishOpenEdits(document);
    change();
}

void ShellCommands::editActiveDocument(const std::function<void(Document&)>& change) {
    // The local shared pointer keeps the document alive for the whole edit, even if the change
    // makes another document active.
    if (const DocumentPtr document = activeDocument())
        edit(*document, [&] { change(*document); });
}

void ShellCommands::run(const ActionEntry& entry) {
    if (!leavesDocumentAlone(entry.id))
        if (const DocumentPtr document = activeDocument())
            finishOpenEdits(*document);
    // The trigger runs with or without an active document, since commands such as About need none.
    // Only the ending of open edits depends on one.
    entry.trigger();
}

// ---- requests ----

bool ShellCommands::offerToTool(ToolRequest request) {
    const DocumentPtr active = activeDocument();
    CanvasView* canvas = active ? canvasShowing(active.get()) : nullptr;
    // False covers both a tool that declines and the lack of a matching canvas, so cancel and
    // remove take their fallback in either case.
    return canvas && canvas->offerRequest(request);
}

void ShellCommands::fill(bool foreground) {
    editActiveDocument([this, foreground](Document& document) {
        // The colour is read inside the callback, after open edits have ended, and from the
        // document being filled.
        const QColor& color = foreground ? document.foregroundColor() : document.backgroundColor();
        velvik::fill(document, srgbComponents(color), std::nullopt, state_.gpuContext());
    });
}

void ShellCommands::perform(ShellRequest request, const ToolKeyEvent& key) {
    WindowState& windowState = state_.windowState();
    const gpu::GpuContext& context = state_.gpuContext();
    switch (request) {
        // Switching and closing documents leave the one that was active: the window state
        // ends what is open on it, and only when it really goes.
        case ShellRequest::cycleNextTab:
            windowState.cycleTab(WindowState::TabDirection::next);
            return;
        case ShellRequest::cyclePreviousTab:
            windowState.cycleTab(WindowState::TabDirection::previous);
            return;
        case ShellRequest::cycleNextDocument:
            windowState.cycleDocumentMRU(WindowState::MRUDirection::forward);
            return;
        case ShellRequest::cyclePreviousDocument:
            windowState.cycleDocumentMRU(WindowState::MRUDirection::backward);
            return;
        case ShellRequest::commitMRUCycle:
            // Without an active document there is nothing to move to the front, so the end of a
            // cycle is ignored; dereferencing the empty id would be undefined.
            if (windowState.activeDocumentID())
                windowState.touchMRU(*windowState.activeDocumentID());
            return;
        case ShellRequest::closeDocument:
            // The route of the window's close box: the active document closes, after its
            // unsaved-changes prompt.
            if (window_)
                window_->close();
            return;
        case ShellRequest::saveAs:
            if (const DocumentPtr document = activeDocument()) {
                // Ending edits before the panel opens means the file gets, for example, the
                // applied result of a free transform instead of the pixels from before it.
                finishOpenEdits(*document);
                runSaveAsPanel();
            }
            return;
        case ShellRequest::deselect:
            editActiveDocument([&](Document& document) { velvik::deselect(document, context); });
            return;
        case ShellRequest::clearSelection:
            editActiveDocument([&](Document& document) { velvik::clear(document, context); });
            return;
        case ShellRequest::fillWithForegroundColor:
            fill(true);
            return;
        case ShellRequest::fillWithBackgroundColor:
            fill(false);
            return;
        case ShellRequest::freeTransform: {
            ToolState& toolState = state_.toolState();
            const DocumentPtr document = activeDocument();
            // A second request during a free transform returns before finishOpenEdits, which would
            // otherwise apply the transform in progress.
            if (!document || toolState.currentTool() == Tool::freeTransform)
                return;
            // This has to precede the tool push: the edit belongs to the tool that is current now,
            // and is ended while that tool still is.
            finishOpenEdits(*document);
            toolState.pushTemporaryTool(Tool::freeTransform);
            return;
        }
        case ShellRequest::confirm:
            offerToTool(ToolRequest::confirm);
            return;
        case ShellRequest::cancel:
            // With an open polygon, Escape goes to the tool and the selection stays; when no tool
            // takes the request, the same key deselects through the normal edit path.
            if (!offerToTool(ToolRequest::cancel))
                perform(ShellRequest::deselect);
            return;
        case ShellRequest::remove:
            // The tool is asked to take back its last point first. Only a refusal turns the key
            // into clearing the selection, which is an undoable edit's territory and so ends open
            // edits beforehand.
            if (!offerToTool(ToolRequest::removeLastPoint))
                perform(ShellRequest::clearSelection);
            return;
        case ShellRequest::holdHand:
        case ShellRequest::releaseHand:
            // Press and release share this branch and differ only in the flag passed on. The key
            // event goes along because its repeat flag tells a held key from a new press.
            if (CanvasView* canvas = canvasShowing(activeDocument().get()))
                canvas->spaceKey(key, request == ShellRequest::holdHand);
            return;
        case ShellRequest::swapColors:
            if (const DocumentPtr document = activeDocument()) {
                // Both colours are copied before either setter runs; otherwise the second call
                // would read the value just written and both would end up equal. Open edits are
                // left alone here.
                const QColor foreground = document->foregroundColor();
                const QColor background = document->backgroundColor();
                document->setForegroundColor(background);
                document->setBackgroundColor(foreground);
            }
            return;
        case ShellRequest::resetColors:
            if (const DocumentPtr document = activeDocument()) {
                document->setForegroundColor(Qt::black);
                document->setBackgroundColor(Qt::white);
            }
            return;
    }
}

void ShellCommands::chooseTool(Tool tool) {
    ToolState& toolState = state_.toolState();
    // A tool inside a group is chosen through its slot, which lets a repeated key switch between
    // variants. The first group containing the tool wins; a tool in no group is selected directly.
    for (const ToolSlot& slot : ToolSlot::paletteSlots()) {
        const std::vector<Tool>& tools = slot.tools();
        if (slot.isGroup() && std::find(tools.begin(), tools.end(), tool) != tools.end()) {
            toolState.selectSlot(slot);
            return;
        }
    }
    toolState.selectTool(tool);
}

LevelsWindow& ShellCommands::levelsWindow() {
    // The guarded pointer turns null if the window is destroyed, for example with its parent, and
    // the next call then builds and connects a new one.
    if (!levelsWindow_) {
        levelsWindow_ = new LevelsWindow(state_.gpuContext(), window_);
        levelsWindow_->setCanvasLookup(
            [this](const Document& document) { return canvasShowing(&document); });
        // The window is bound to the document it adjusts: one that leaves the window's list
        // ends its adjustment, so that OK never records into a closed document.
        connect(&state_.windowState(), &WindowState::documentsChanged, levelsWindow_,
                [this] { forgetClosedDocuments(); });
    }
    return *levelsWindow_;
}

// ---- the notification names ----

void ShellCommands::observeNotifications() {
    namespace names = notifications;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The inner callback copies the request and this, because it runs long after this function's
    // locals are gone. The notification's document is ignored: perform works on the active one.
    const auto route = [&](const QString& name, ShellRequest request) {
        center.addObserver(name, this, [this, request](Document*) { perform(request); });
    };
    WindowState& windowState = state_.windowState();

    center.addObserver(names::openedImageDocument, this, [this, &windowState](Document* object) {
        if (object == nullptr)
            return;
        // The notification carries a raw pointer, so shared ownership is taken from the object
        // itself. This requires that a shared pointer already owns it when the notification is
        // posted.
        const DocumentPtr document = object->shared_from_this();
        windowState.addDocument(document);
        // A document without a source file has no path to remember. The list is updated before the
        // change is announced, so observers that reload it find the new entry.
        if (document->sourceFileURL()) {
            state_.recentDocuments().note(document->sourceFileURL()->toLocalFile());
            NotificationCenter::defaultCenter().post(names::recentDocumentsChanged);
        }
    });
    center.addObserver(names::createdNewDocument, this, [&windowState](Document* object) {
        if (object != nullptr)
            windowState.addDocument(object->shared_from_this());
    });
    route(names::cycleNextTab, ShellRequest::cycleNextTab);
    route(names::cyclePreviousTab, ShellRequest::cyclePreviousTab);
    route(names::cycleNextDocument, ShellRequest::cycleNextDocument);
    route(names::cyclePreviousDocument, ShellRequest::cyclePreviousDocument);
    route(names::commitMRUCycle, ShellRequest::commitMRUCycle);
    route(names::saveAsDocument, ShellRequest::saveAs);
    route(names::deselect, ShellRequest::deselect);
    route(names::clearSelection, ShellRequest::clearSelection);
    route(names::fillWithBackgroundColor, ShellRequest::fillWithBackgroundColor);
    route(names::fillWithForegroundColor, ShellRequest::fillWithForegroundColor);
    route(names::freeTransform, ShellRequest::freeTransform);
    // The two transform requests are for a transform in progress only: without one they change
    // nothing (Escape's fallback, deselect, is a key's meaning, not theirs).
    const auto transformRequest = [this](ToolRequest request) {
        // The current tool is checked when the notification arrives, not at registration, so an
        // apply request can't confirm another tool's open polygon.
        return [this, request](Document*) {
            if (state_.toolState().currentTool() == Tool::freeTransform)
                offerToTool(request);
        };
    };
    center.addObserver(names::freeTransformApply, this, transformRequest(ToolRequest::confirm));
    center.addObserver(names::freeTransformCancel, this, transformRequest(ToolRequest::cancel));
}

}  // namespace velvik
