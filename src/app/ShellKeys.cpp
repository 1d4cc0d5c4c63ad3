#include "app/ShellKeys.h"

namespace velvik {
namespace {

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;

}  // namespace

const std::vector<ShellKey>& shellKeys() {
    using R = ShellRequest;
    using S = KeyScope;
    static const std::vector<ShellKey> keys = {
        // Documents: the tabs in order, the documents in order of recent use (committed when
        // Ctrl goes up), and the close box's route.
        {Qt::Key_Tab, none, S::always, false, ActionID::nextTab, {}},
        {Qt::Key_Backtab, shift, S::always, false, ActionID::previousTab, {}},
        {Qt::Key_Tab, ctrl, S::always, true, R::cycleNextDocument, {}},
        {Qt::Key_Backtab, ctrl | shift, S::always, true, R::cyclePreviousDocument, {}},
        {Qt::Key_Control, none, S::always, true, {}, R::commitMRUCycle},
        {Qt::Key_W, ctrl, S::withDocument, true, R::closeDocument, {}},
        // Fills of the selection with the document's colours.
        {Qt::Key_Backspace, alt, S::always, false, R::fillWithForegroundColor, {}},
        {Qt::Key_Delete, alt, S::always, false, R::fillWithForegroundColor, {}},
        {Qt::Key_Backspace, ctrl, S::always, false, R::fillWithBackgroundColor, {}},
        {Qt::Key_Delete, ctrl, S::always, false, R::fillWithBackgroundColor, {}},
        // The generic requests: the current tool answers first (a free transform, an open
        // polygon); then Escape deselects and Backspace and Delete clear.
        {Qt::Key_Return, none, S::toolOpenEdit, false, R::confirm, {}},
        {Qt::Key_Enter, none, S::toolOpenEdit, false, R::confirm, {}},
        {Qt::Key_Escape, none, S::always, false, R::cancel, {}},
        {Qt::Key_Backspace, none, S::always, false, R::remove, {}},
        {Qt::Key_Delete, none, S::always, false, R::remove, {}},
        // The temporary hand while Space is held.
        {Qt::Key_Space, none, S::withDocument, false, R::holdHand, R::releaseHand},
        // Tools.
        {Qt::Key_H, none, S::withDocument, false, Tool::hand, {}},
        {Qt::Key_V, none, S::withDocument, false, Tool::move, {}},
        {Qt::Key_M, none, S::withDocument, false, Tool::rectangleSelect, {}},
        {Qt::Key_B, none, S::withDocument, false, Tool::brush, {}},
        {Qt::Key_E, none, S::withDocument, false, Tool::eraser, {}},
        {Qt::Key_I, none, S::withDocument, false, Tool::eyedropper, {}},
        {Qt::Key_W, none, S::withDocument, false, Tool::magicWand, {}},
        {Qt::Key_Z, none, S::withDocument, false, Tool::zoom, {}},
        // The two colours: swapped, or back to black on white. Kept even without a document.
        {Qt::Key_X, none, S::always, false, R::swapColors, {}},
        {Qt::Key_D, none, S::always, false, R::resetColors, {}},
    };
    return keys;
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta;
}

Qt::KeyboardModifiers matchedModifiers(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                 Qt::KeypadModifier;
    if (key == Qt::Key_Enter)
        modifiers &= ~Qt::KeypadModifier;
    return modifiers;
}

}  // namespace velvik
