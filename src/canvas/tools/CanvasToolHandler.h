#pragma once

#include <QCursor>

#include <memory>
#include <vector>

#include "canvas/tools/CanvasToolView.h"
#include "canvas/tools/ToolContext.h"
#include "canvas/tools/ToolEvents.h"
#include "engine/Tool.h"

namespace velvik {

class CanvasViewLayer;

// A request the shell offers the current tool before it gives the key or command its own
// meaning: confirm (Return), cancel (Escape), remove the last point placed (Backspace, Delete).
enum class ToolRequest { confirm, cancel, removeLastPoint };

// One canvas tool: the canvas view owns one handler per tool (none for brush and eraser) and
// sends the current tool's handler the events on the canvas. A handler keeps its gesture's
// state between events; everything else it reads afresh from the context.
//
// Order of calls, as the view guarantees it:
// - activate when the handler becomes the current one, deactivate when it stops being it;
//   selecting the same tool again calls neither.
// - mouseDown, then mouseDragged any number of times, then mouseUp, all to the same handler.
//   When the current tool changes between a press and its release (Space for the hand, a
//   tool key, free transform), the view first ends the gesture by sending mouseUp at the last
//   point it sent, so that no undo record, overlay or continuous edit is left half-done; the
//   new handler then sees no events until the next press.
// - documentWillChange before the view shows another document (or none), with the context of
//   the document being left; a gesture under way has already been ended by a mouseUp.
// - keyDown / keyUp answer whether the handler consumed the key; the view handles it
//   otherwise (Space for the temporary hand). Return, Escape, Backspace and Delete are no keys
//   of a handler: they come as requests (handleRequest), whatever has the focus.
// - An edit a handler keeps open between gestures (a free transform, an open polygon) is
//   reported by hasOpenEdit; the shell ends it with finishOpenEdit before anything else
//   changes, saves or leaves the document.
//
// Main thread only. GPU work a handler starts is finished before the call returns.
class CanvasToolHandler {
public:
    virtual ~CanvasToolHandler();
    CanvasToolHandler(const CanvasToolHandler&) = delete;
    CanvasToolHandler& operator=(const CanvasToolHandler&) = delete;

    // The tools this handler serves, fixed at creation.
    const std::vector<Tool>& supportedTools() const { return supportedTools_; }
    bool supports(Tool tool) const;

    // The overlay the renderer draws for this tool; none by default. Several handlers may
    // share one overlay object (it is handed to the renderer once).
    virtual std::shared_ptr<CanvasViewLayer> overlayLayer() const { return nullptr; }

    virtual void activate(const ToolContext& context);
    virtual void deactivate(const ToolContext& context);

    // The cursor over the whole view for the current tool and the keyboard's modifiers.
    virtual QCursor cursor(Tool tool, Qt::KeyboardModifiers modifiers,
                           const ToolContext& context) = 0;

    virtual void mouseDown(const ToolMouseEvent& event, const ToolContext& context);
    virtual void mouseDragged(const ToolMouseEvent& event, const ToolContext& context);
    virtual void mouseUp(const ToolMouseEvent& event, const ToolContext& context);
    // The pointer moved with no button held.
    virtual void mouseMoved(const ToolMouseEvent& event, const ToolContext& context);

    // True when the handler consumed the key. Defaults consume nothing.
    virtual bool keyDown(const ToolKeyEvent& event, const ToolContext& context);
    virtual bool keyUp(const ToolKeyEvent& event, const ToolContext& context);
    // The modifier keys changed; modifiers is the new state.
    virtual void flagsChanged(Qt::KeyboardModifiers modifiers, const ToolContext& context);

    // The view is about to show another document: drop state that belongs to the one being
    // left (context.document), recording nothing on it that the user did not finish.
    virtual void documentWillChange(const ToolContext& context);

    // Whether the handler holds an edit open between gestures, outside the undo history until
    // it ends. Default: none.
    virtual bool hasOpenEdit() const;
    // Ends the open edit the way leaving the tool ends it: a free transform is applied as an
    // undo step of its own, an open polygon is dropped. Nothing without one.
    virtual void finishOpenEdit(const ToolContext& context);
    // First refusal on a generic request: true when the handler took it, false to leave it to
    // the shell's own meaning of the key (Escape deselects, Backspace clears). Default: declines.
    virtual bool handleRequest(ToolRequest request, const ToolContext& context);
    // Whether a press with this tool may change the document (its pixels, selection or
    // layers), so that edits left open on it elsewhere (a Levels preview) must end first.
    // Default: true; the tools that only look or move the view answer false.
    virtual bool pressChangesDocument() const;

protected:
    explicit CanvasToolHandler(std::vector<Tool> supportedTools);

private:
    const std::vector<Tool> supportedTools_;
};

}  // namespace velvik
