#include "app/GlobalKeyHandler.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "app/AppState.h"
#include "app/WindowState.h"
#include "canvas/CanvasView.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/ToolSlot.h"

namespace velvik {
namespace {

// Keypad Enter arrives with the keypad flag, which is no modifier the user holds.
Qt::KeyboardModifiers heldModifiers(const QKeyEvent& event) {
    Qt::KeyboardModifiers modifiers = event.modifiers();
    if (event.key() == Qt::Key_Enter)
        modifiers &= ~Qt::KeypadModifier;
    return modifiers;
}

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

// Tab and Shift+Tab in a panel of its own (the Levels window) move the focus on, from a field
// or a slider alike, as in any dialog. Left to the main window's Next and Previous Tab
// shortcuts, which stay live while such a panel is active, they would switch documents and so
// end the panel's work.
bool movesFocusInPanel(const QKeyEvent& event, const QWidget* mainWindow) {
    if (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus->window() != mainWindow;
}

bool isDelete(int key) {
    return key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

void post(const QString& name) {
    NotificationCenter::defaultCenter().post(name);
}

}  // namespace

GlobalKeyHandler::GlobalKeyHandler(AppState& state, QWidget* window, CanvasLookup canvas)
    : QObject(window), state_(state), window_(window), canvas_(std::move(canvas)) {
    qApp->installEventFilter(this);
}

GlobalKeyHandler::~GlobalKeyHandler() {
    qApp->removeEventFilter(this);
}

bool GlobalKeyHandler::isListening() const {
    return window_ && QApplication::activeWindow() == window_ &&
           QApplication::activeModalWidget() == nullptr;
}

bool GlobalKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride && movesFocusInPanel(*keyEvent, window_)) {
        event->accept();  // kept from the shortcuts; the field's window moves the focus
        return true;
    }
    if (!isListening())
        return false;
    if (type == QEvent::ShortcutOverride && forwardingTo_ && watched == forwardingTo_) {
        // A key handed to the canvas is matched against the shortcuts once more on its way
        // there: it is the canvas's, not the menu's.
        event->accept();
        return true;
    }
    if (type == QEvent::ShortcutOverride) {
        // Sent to the focused object before the menus' shortcuts are matched: accepting it keeps
        // the key from the shortcuts, so the key press that follows comes to us.
        if (watched != QGuiApplication::focusObject() || !handleKeyEvent(*keyEvent, false))
            return false;
        event->accept();
        return true;
    }
    // The key press reaches the window first and then the focused widget; act once, at the
    // window, before any widget sees it.
    const QWindow* handle = window_->windowHandle();
    if (watched != handle)
        return false;
    return handleKeyEvent(*keyEvent, true);
}

bool GlobalKeyHandler::handleKeyEvent(const QKeyEvent& event, bool perform) {
    if (isTextField(QApplication::focusWidget()))
        return false;
    const Qt::KeyboardModifiers modifiers = heldModifiers(event);
    const int key = event.key();

    if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        if (perform)
            post(notifications::cycleNextTab);
        return true;
    }
    if (key == Qt::Key_Backtab && modifiers == Qt::ShiftModifier) {
        if (perform)
            post(notifications::cyclePreviousTab);
        return true;
    }
    if (modifiers == Qt::AltModifier || modifiers == Qt::ControlModifier) {
        if (!isDelete(key))
            return false;
        if (perform)
            post(modifiers == Qt::AltModifier ? notifications::fillWithForegroundColor
                                              : notifications::fillWithBackgroundColor);
        return true;
    }
    if (modifiers != Qt::NoModifier)
        return false;

    if (state_.toolState().currentTool() == Tool::freeTransform) {
        if (key == Qt::Key_Escape) {
            if (perform)
                post(notifications::freeTransformCancel);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (perform)
                post(notifications::freeTransformApply);
            return true;
        }
    }
    if (CanvasView* canvas = canvasCapturing(event)) {
        // Delivered to the canvas itself, wherever the focus is; kept from the menu's Clear.
        if (perform) {
            QKeyEvent forwarded(QEvent::KeyPress, key, event.modifiers(), event.text(),
                                event.isAutoRepeat(), static_cast<ushort>(event.count()));
            forwardingTo_ = canvas;
            QCoreApplication::sendEvent(canvas, &forwarded);
            forwardingTo_ = nullptr;
        }
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (perform)
            post(notifications::deselect);
        return true;
    }
    if (isDelete(key)) {
        if (perform)
            post(notifications::clearSelection);
        return true;
    }
    const QString characters = event.text().toLower();
    if (characters.isEmpty())
        return false;
    return handleCharacter(characters, perform);
}

CanvasView* GlobalKeyHandler::canvasCapturing(const QKeyEvent& event) const {
    if (!canvas_)
        return nullptr;
    CanvasView* canvas = canvas_();
    if (canvas == nullptr || !canvas->toolCapturesKey(event.key(), heldModifiers(event)))
        return nullptr;
    return canvas;
}

bool GlobalKeyHandler::handleCharacter(const QString& characters, bool perform) {
    const DocumentPtr document = state_.windowState().activeDocument();
    ToolState& toolState = state_.toolState();
    struct ToolKey {
        const char* character;
        Tool tool;
    };
    static constexpr ToolKey toolKeys[] = {
        {"h", Tool::hand},       {"v", Tool::move},      {"b", Tool::brush}, {"e", Tool::eraser},
        {"i", Tool::eyedropper}, {"w", Tool::magicWand}, {"z", Tool::zoom},
    };
    for (const ToolKey& toolKey : toolKeys) {
        if (characters != QLatin1String(toolKey.character))
            continue;
        if (!document)
            return false;
        if (perform)
            toolState.selectTool(toolKey.tool);
        return true;
    }
    if (characters == QLatin1String("m")) {
        if (!document)
            return false;
        if (perform) {
            for (const ToolSlot& slot : ToolSlot::paletteSlots()) {
                const std::vector<Tool>& tools = slot.tools();
                if (std::find(tools.begin(), tools.end(), Tool::rectangleSelect) != tools.end()) {
                    toolState.selectSlot(slot);
                    break;
                }
            }
        }
        return true;
    }
    // X and D are the user's even without a document: they are kept and do nothing then.
    if (characters == QLatin1String("x")) {
        if (perform && document) {
            const QColor foreground = document->foregroundColor();
            const QColor background = document->backgroundColor();
            document->setForegroundColor(background);
            document->setBackgroundColor(foreground);
        }
        return true;
    }
    if (characters == QLatin1String("d")) {
        if (perform && document) {
            document->setForegroundColor(Qt::black);
            document->setBackgroundColor(Qt::white);
        }
        return true;
    }
    return false;
}

}  // namespace velvik
