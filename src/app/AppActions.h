#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace velvik {

class AppState;
class LevelsWindow;
class ShellCommands;

// Every command of the menu bar.
enum class ActionID {
    about,
    newDocument,
    open,
    save,
    saveAs,
    exportImage,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    clear,
    freeTransform,
    zoomIn,
    zoomOut,
    zoomActualSize,
    zoomFitOnScreen,
    modeGrayscale8,
    modeGrayscale16,
    modeRGB8,
    modeRGB16,
    levels,
    invert,
    canvasSize,
    imageSize,
    crop,
    trim,
    duplicate,
    selectAll,
    deselect,
    selectInverse,
    nextTab,
    previousTab,
};

// One command: its title, shortcuts, the rule that enables it (read afresh from the state root
// and the active document), what choosing it does, and for the colour modes whether it shows a
// check mark.
struct ActionEntry {
    ActionID id;
    QString title;
    QList<QKeySequence> shortcuts;
    std::function<bool()> isEnabled;
    std::function<void()> trigger;
    std::function<bool()> isChecked;  // empty: not a toggle
};

// The application's commands, built once from one table that the menu bar, the tests and the
// other panes share. Enabling, check marks and the Undo / Redo titles follow the state root: they
// are brought up to date whenever the window state, the active document (its tree, selection,
// undo stack, zoom, colour mode) or the pixel clipboard changes, and before a menu opens. A
// disabled command's shortcut does nothing.
//
// Choosing a command runs it through the shell's commands (ShellCommands::run), which first end
// the edits left open on the active document when the command changes, saves, closes or
// switches away from it: a drag under way and a free transform land as their own undo steps, a
// Levels preview ends as Cancel. Only commands that read the document or change the view skip
// that.
class AppActions : public QObject {
    Q_OBJECT

public:
    // window: the main window, parent of the About window and of the shortcuts. commands must
    // outlive the actions.
    AppActions(AppState& state, ShellCommands& commands, QWidget* window);
    ~AppActions() override;

    QAction* action(ActionID id) const;
    const std::vector<ActionEntry>& entries() const { return entries_; }

    // File, Edit, View, Image, Layer, Select, Window and Help, in that order.
    void buildMenuBar(QMenuBar& menuBar);
    QMenu* openRecentMenu() const { return openRecentMenu_; }

    // Re-evaluates every rule, check mark and title now.
    void refresh();

    // The one Levels window of the main window, made on first use.
    LevelsWindow& levelsWindow();

private:
    void buildSpecs();
    // Runs the entry's command through the shell's commands, then brings the rules up to date.
    void run(const ActionEntry& entry);
    void watchActiveDocument();
    void rebuildOpenRecentMenu();
    // The submenu holding actions, disabled as a whole when rule is false.
    QMenu* addSubmenu(QMenu& parent, const QString& title, std::function<bool()> rule);

    AppState& state_;
    ShellCommands& commands_;
    QWidget* window_;
    std::vector<ActionEntry> entries_;
    std::map<ActionID, QAction*> actions_;
    std::vector<std::pair<QMenu*, std::function<bool()>>> submenuRules_;
    QMenu* openRecentMenu_ = nullptr;
    QList<QMetaObject::Connection> documentConnections_;
};

}  // namespace velvik
