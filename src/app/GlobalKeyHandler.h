#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace velvik {

class AppState;
class CanvasView;

// The editor's single-key and editing shortcuts, seen before the menus and the focused widget.
// It watches every key press of the application and acts only while its window is the active
// window and no modal dialog is up, so keys typed into the Levels window, the colour picker or
// an alert never reach the document. While a text field has the focus it keeps out of the way:
// the field gets every key, its own Ctrl+C, X, V and A included.
//
// Handled, with no modifier unless said: Tab and Shift+Tab cycle the tabs; Alt+Backspace and
// Ctrl+Backspace fill with the foreground and background colour; with free transform current
// Escape cancels and Return or Enter apply it; a key the canvas's current tool captures (an
// open polygon's Escape, Backspace and Delete) goes to the canvas whatever has the focus, and
// neither deselects nor clears; otherwise Escape deselects, Backspace and Delete clear; the
// tool keys H V M B E I W Z (with a document open); X swaps and D resets the two colours. Each
// either posts its notification or acts on the tool state or the active document; a handled key
// goes no further (not to a menu shortcut, not to the focused widget).
class GlobalKeyHandler : public QObject {
    Q_OBJECT

public:
    // The active document's canvas, or null without one.
    using CanvasLookup = std::function<CanvasView*()>;

    GlobalKeyHandler(AppState& state, QWidget* window, CanvasLookup canvas = {});
    ~GlobalKeyHandler() override;

    // Whether the key is the handler's and, when perform is set, carries it out.
    bool handleKeyEvent(const QKeyEvent& event, bool perform);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isListening() const;
    bool handleCharacter(const QString& characters, bool perform);
    // The canvas when its current tool wants this key before us, else null.
    CanvasView* canvasCapturing(const QKeyEvent& event) const;

    AppState& state_;
    QPointer<QWidget> window_;
    CanvasLookup canvas_;
    // The canvas a captured key is being handed to, while it is.
    QPointer<CanvasView> forwardingTo_;
};

}  // namespace velvik
