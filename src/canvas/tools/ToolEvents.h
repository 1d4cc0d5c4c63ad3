#pragma once

#include <QPointF>
#include <QString>
#include <Qt>

namespace velvik {

// The input a canvas tool handler receives, as plain values, so that handlers can be driven
// without a window. The canvas view translates Qt's events into these.
//
// Modifier keys: Shift is Qt::ShiftModifier, Alt (Option) is Qt::AltModifier, and Ctrl
// (Command, and Control for Ctrl-Tab) is Qt::ControlModifier.

// A mouse press, drag, release or move over the canvas view.
struct ToolMouseEvent {
    // View point in device-independent pixels, origin at the view's top-left corner, y down.
    QPointF point;
    // The modifiers the event carried (a handler that must see the keyboard's state at the
    // moment it runs asks the view's currentModifiers() instead).
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // 1 for a single click, 2 for the second press of a double click, and so on; counted by the
    // view for presses, 1 for the other kinds.
    int clickCount = 1;
};

// A key going down or up while the canvas view has the keyboard.
struct ToolKeyEvent {
    int key = 0;  // a Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // True for the repeated presses of a held key. Repeated releases never reach handlers.
    bool isAutoRepeat = false;
};

}  // namespace velvik
