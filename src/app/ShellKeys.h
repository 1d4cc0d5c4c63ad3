#pragma once

#include <QString>
#include <Qt>

#include <optional>
#include <variant>
#include <vector>

#include "app/AppActions.h"
#include "app/ShellCommands.h"
#include "engine/Tool.h"

namespace velvik {

// When a key of the shell's table applies (the main window being the active window, with no
// modal dialog up, in every case).
enum class KeyScope {
    always,
    withDocument,  // a document is active
    toolOpenEdit,  // the active document's current tool holds an open edit
};

// What a key does: a request of the shell, a tool (see ShellCommands::chooseTool) or one of
// the menu's commands (when it is enabled). None: the key acts only when it goes up.
using KeyTarget = std::variant<std::monostate, ShellRequest, Tool, ActionID>;

// One key of the shell. The modifiers are compared exactly (Shift, Ctrl, Alt, Meta and the
// keypad flag, which keypad Enter carries of itself and is not counted for it); the row of a
// modifier key (Ctrl) matches whatever else is held. Shift+Tab arrives as Backtab with Shift.
struct ShellKey {
    int key;  // a Qt::Key
    Qt::KeyboardModifiers modifiers;
    KeyScope scope;
    // Whether the key is the shell's also while a text field has the focus; otherwise the
    // field gets it, and no menu shortcut does.
    bool inTextFields;
    KeyTarget press;
    std::optional<ShellRequest> release;
};

// The shell's keys. They are seen before the menus' shortcuts and the focused widget, wherever
// the focus is in the main window, and a key acted on goes no further. Where a menu shortcut
// names the same key (Tab, Shift+Tab, Backspace, Delete), this table's meaning wins and the
// menu only shows the key.
const std::vector<ShellKey>& shellKeys();

// The modifiers a key is matched with.
Qt::KeyboardModifiers matchedModifiers(int key, Qt::KeyboardModifiers modifiers);
bool isModifierKey(int key);

}  // namespace velvik
