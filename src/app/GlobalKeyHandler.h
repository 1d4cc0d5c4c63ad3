#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace velvik {

class AppActions;
class AppState;
class ShellCommands;
struct ShellKey;

// Carries out the shell's key table (shellKeys()): it watches every key of the application and
// acts only while its window is the active window and no modal dialog is up, so keys typed
// into the Levels window, the colour picker or an alert never reach the document. A key of the
// table is taken before the menus' shortcuts and the focused widget see it, wherever the focus
// is in the main window, and goes no further.
//
// While a text field has the focus it keeps its keys (its own Ctrl+C, X, V and A included):
// only the table's rows marked for text fields act then, and a key of the table that the field
// keeps is also kept from the menus' shortcuts (Tab ends the field's edit rather than switching
// documents). In another window of the program (the Levels window) the table's keys go to that
// window's controls and never to a menu shortcut: Tab and Shift+Tab move the focus.
class GlobalKeyHandler : public QObject {
    Q_OBJECT

public:
    GlobalKeyHandler(AppState& state, ShellCommands& commands, AppActions& actions,
                     QWidget* window);
    ~GlobalKeyHandler() override;

    // The row of the table the key matches, whether or not it applies now; null when none.
    static const ShellKey* rowFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isListening() const;
    // Whether the row acts now (its scope holds, and no text field keeps the key).
    bool applies(const ShellKey& row) const;
    void act(const ShellKey& row, const QKeyEvent& event);

    AppState& state_;
    ShellCommands& commands_;
    AppActions& actions_;
    QPointer<QWidget> window_;
};

}  // namespace velvik
