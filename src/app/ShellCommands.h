#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "canvas/tools/CanvasToolHandler.h"
#include "canvas/tools/ToolEvents.h"
#include "engine/Document.h"
#include "engine/Tool.h"

class QWidget;

namespace velvik {

class AppState;
class CanvasView;
class LevelsWindow;
struct ActionEntry;

// What the shell can be asked besides the menu's commands, by a key, a notification or a
// panel. confirm, cancel and remove are generic: the current tool answers them first.
enum class ShellRequest {
    cycleNextTab,
    cyclePreviousTab,
    cycleNextDocument,
    cyclePreviousDocument,
    commitMRUCycle,
    saveAs,
    closeDocument,
    deselect,
    clearSelection,
    fillWithForegroundColor,
    fillWithBackgroundColor,
    freeTransform,
    confirm,
    cancel,
    remove,
    holdHand,
    releaseHand,
    swapColors,
    resetColors,
};

// The one place where the window's requests reach the documents: every menu entry (run), key
// and notification (perform) and panel button (edit) ends here. The main window makes one; it
// observes the window's notification names for as long as it lives and carries each out here.
//
// Before anything changes, saves or leaves a document, finishOpenEdits ends what is left open
// on it, by one rule (see there), so that every undo step lands in the order the user made it
// and the file sees the document's own pixels. Commands that only read the document or move
// the view leave open edits alone.
//
// Main thread only.
class ShellCommands : public QObject {
    Q_OBJECT

public:
    // The canvas of the active document, or null.
    using CanvasLookup = std::function<CanvasView*()>;

    // window: the main window (the close box's route, the Levels window's parent). Registers
    // itself with the state root, whose finishPendingEdits comes here.
    ShellCommands(AppState& state, QWidget* window);
    ~ShellCommands() override;

    void setCanvasLookup(CanvasLookup lookup) { canvas_ = std::move(lookup); }

    // The one rule, in this order:
    // 1. the canvas, while it shows the document: a drag under way is finished as if released,
    //    so its undo step lands before whatever comes next; then the current tool's open edit
    //    ends as leaving the tool ends it (a free transform is applied as its own undo step,
    //    an open polygon is dropped);
    // 2. the Levels window's preview of the document ends as Cancel.
    void finishOpenEdits(Document& document);
    // The document stops being shown (another becomes active) or closes: only the rule's first
    // step, since the canvas is about to show another document. A Levels adjustment edits no
    // document until OK, so it stays open; its preview leaves the canvas with the document and
    // comes back with it, and closing the document ends the adjustment but not the window.
    void leaveDocument(Document& document);
    // The canvas shows the active document now (after a switch, an open or a close): the Levels
    // window shows its preview there again when it is that document's.
    void activeDocumentShown();
    // A press on the canvas is about to change the document: the rule without its first step,
    // since the canvas is the one asking (its own gesture and open edit are its business).
    void canvasEditStarting(Document& document);
    // Whether one of those is open on the document (Undo then has something to act on).
    bool hasOpenEdit(const Document& document) const;
    // Whether the current tool of the active document's canvas holds an open edit.
    bool toolHasOpenEdit() const;

    // A request from a key or a notification. key: the key that asked, when one did (the
    // temporary hand needs its repeat flag).
    void perform(ShellRequest request, const ToolKeyEvent& key = {});
    // A menu entry: the rule first, unless the command leaves the document alone.
    void run(const ActionEntry& entry);
    // An edit of the document by a panel (or by a request above): the rule first, then change.
    void edit(Document& document, const std::function<void()>& change);
    // The same on the active document; nothing without one.
    void editActiveDocument(const std::function<void(Document&)>& change);
    // A tool's key: the tool, or for a tool of a grouped palette cell the cell (which toggles
    // between its variants).
    void chooseTool(Tool tool);

    // The one Levels window of the main window, made on first use.
    LevelsWindow& levelsWindow();

private:
    void observeNotifications();
    void endOpenEdits(Document& document, bool canvasToo);
    // Ends a Levels adjustment whose document is no longer open (the window stays).
    void forgetClosedDocuments();
    DocumentPtr activeDocument() const;
    // The canvas when it shows this document (any document for null), else null.
    CanvasView* canvasShowing(const Document* document) const;
    // Offers a generic request to the active document's current tool; true when taken.
    bool offerToTool(ToolRequest request);
    void fill(bool foreground);

    AppState& state_;
    QPointer<QWidget> window_;
    CanvasLookup canvas_;
    QPointer<LevelsWindow> levelsWindow_;
};

}  // namespace velvik
