#include "app/GlobalKeyHandler.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "app/AppActions.h"
#include "app/AppState.h"
#include "app/ShellCommands.h"
#include "app/ShellKeys.h"
#include "app/WindowState.h"

namespace velvik {
namespace {

bool isTextField(const QWidget* widget) {
    if (widget == nullptr)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) ||
        qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo != nullptr && combo->isEditable();
}

bool textFieldHasFocus() {
    return isTextField(QApplication::focusWidget());
}

// Whether the focus is in a window of the program's own other than the main window (the
// Levels window). The main window's menu shortcuts stay live there, but the keys of the
// shell's table belong to that window's controls: Tab and Shift+Tab move the focus as in any
// dialog, Backspace edits a field and leaves the layer alone. Left to the menus, Next Tab
// would switch documents and Clear would clear the layer, and either ends the window's work.
bool focusInOtherWindow(const QWidget* mainWindow) {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus->window() != mainWindow;
}

ToolKeyEvent toolKeyEvent(const QKeyEvent& event) {
    return {event.key(), event.modifiers(), event.isAutoRepeat()};
}

}  // namespace

GlobalKeyHandler::GlobalKeyHandler(AppState& state, ShellCommands& commands, AppActions& actions,
                                   QWidget* window)
    : QObject(window), state_(state), commands_(commands), actions_(actions), window_(window) {
    qApp->installEventFilter(this);
}

GlobalKeyHandler::~GlobalKeyHandler() {
    qApp->removeEventFilter(this);
}

const ShellKey* GlobalKeyHandler::rowFor(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held = matchedModifiers(key, modifiers);
    for (const ShellKey& row : shellKeys()) {
        if (row.key == key && (isModifierKey(key) || row.modifiers == held))
            return &row;
    }
    return nullptr;
}

bool GlobalKeyHandler::isListening() const {
    return window_ && QApplication::activeWindow() == window_ &&
           QApplication::activeModalWidget() == nullptr;
}

bool GlobalKeyHandler::applies(const ShellKey& row) const {
    if (!row.inTextFields && textFieldHasFocus())
        return false;
    switch (row.scope) {
        case KeyScope::always:
            return true;
        case KeyScope::withDocument:
            return state_.windowState().activeDocument() != nullptr;
        case KeyScope::toolOpenEdit:
            return commands_.toolHasOpenEdit();
    }
    return false;
}

void GlobalKeyHandler::act(const ShellKey& row, const QKeyEvent& event) {
    if (const auto* request = std::get_if<ShellRequest>(&row.press)) {
        commands_.perform(*request, toolKeyEvent(event));
    } else if (const auto* tool = std::get_if<Tool>(&row.press)) {
        commands_.chooseTool(*tool);
    } else if (const auto* id = std::get_if<ActionID>(&row.press)) {
        QAction* action = actions_.action(*id);
        if (action->isEnabled())
            action->trigger();
    }
}

bool GlobalKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // An open pop-up (a menu, a pop-up button's list) takes every key itself: Return chooses
    // its item, Escape closes it.
    if (QApplication::activePopupWidget() != nullptr)
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const ShellKey* row = rowFor(keyEvent->key(), keyEvent->modifiers());
    if (row == nullptr)
        return false;
    if (type == QEvent::ShortcutOverride && focusInOtherWindow(window_)) {
        event->accept();  // kept from the menus' shortcuts for that window's controls
        return true;
    }
    if (!isListening())
        return false;

    if (type == QEvent::ShortcutOverride) {
        // Sent to the focused object before the menus' shortcuts are matched: accepting it keeps
        // the key from the shortcuts, so that the key press that follows comes to us, or to the
        // text field that keeps it.
        if (watched != QGuiApplication::focusObject())
            return false;
        const bool ours = applies(*row) && !std::holds_alternative<std::monostate>(row->press);
        if (!ours && !(textFieldHasFocus() && !row->inTextFields))
            return false;
        event->accept();
        return true;
    }
    // The key reaches the window first and then the focused widget; act once, at the window,
    // before any widget sees it.
    if (watched != window_->windowHandle() || !applies(*row))
        return false;
    if (type == QEvent::KeyPress) {
        if (std::holds_alternative<std::monostate>(row->press))
            return false;
        act(*row, *keyEvent);
        return true;
    }
    if (row->release)
        commands_.perform(*row->release, toolKeyEvent(*keyEvent));
    // A key whose press was ours goes up here too; a modifier going up is everyone's.
    return !std::holds_alternative<std::monostate>(row->press);
}

}  // namespace velvik
