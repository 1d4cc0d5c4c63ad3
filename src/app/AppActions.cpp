/*
 * Turns the command table into QActions, places them in the menu bar and keeps their enabled
 * state, marks and titles in step with the application. The constructor builds the table first,
 * then one action per entry, then the signal connections; buildMenuBar relies on those actions and
 * comes later. A chosen action goes through run to the ShellCommands object, followed by a
 * refresh. Changes elsewhere arrive as signals or notifications, which either call refresh
 * directly or go through watchActiveDocument, which first moves its connections to the current
 * document. Refresh recomputes everything from the rules, so calling it too often costs only time.
 */
#include "app/AppActions.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <cstddef>

#include "app/AppState.h"
#include "app/FileFlows.h"
#include "app/RecentDocuments.h"
#include "app/ShellCommands.h"
#include "app/WindowState.h"
#include "app/dialogs/LevelsWindow.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"

namespace velvik {
namespace {

// "Undo Fill" while there is something to undo, else the bare word.
QString undoRedoTitle(const QString& word, const std::optional<QString>& actionName) {
    return actionName ? word + QLatin1Char(' ') + *actionName : word;
}

}  // namespace

AppActions::AppActions(AppState& state, ShellCommands& commands, QWidget* window)
    : QObject(window), state_(state), commands_(commands), window_(window) {
    buildSpecs();
    // The table is complete now and never changes: an entry's index names it.
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        // A reference suffices within this loop, but the trigger lambda below captures the index
        // and looks the entry up again when it fires.
        const ActionEntry& entry = entries_[index];
        // The window owns the action, so the pointers kept in actions_ are not deleted by this
        // class.
        auto* action = new QAction(entry.title, window);
        action->setShortcuts(entry.shortcuts);
        // The shortcuts work wherever the focus is in the main window; the global key handler
        // sees keys first and keeps those it handles.
        action->setShortcutContext(Qt::WindowShortcut);
        // An entry is checkable exactly when it has a check rule; the std::function converts to
        // false when empty.
        action->setCheckable(static_cast<bool>(entry.isChecked));
        if (entry.trigger) {
            connect(action, &QAction::triggered, this, [this, index] { run(entries_[index]); });
        }
        // Qt delivers a shortcut only for an action attached to a widget. Adding it to the window
        // makes the keys work without depending on the menus, which are built later.
        window->addAction(action);
        // Ids must be unique in the table: a second entry with the same id would replace the first
        // here, and the first action would no longer be refreshed.
        actions_[entry.id] = action;
    }

    WindowState& windowState = state.windowState();
    connect(&windowState, &WindowState::activeDocumentIDChanged, this,
            &AppActions::watchActiveDocument);
    connect(&windowState, &WindowState::documentsChanged, this, &AppActions::watchActiveDocument);
    connect(&state, &AppState::pixelClipboardChanged, this, &AppActions::refresh);
    NotificationCenter::defaultCenter().addObserver(notifications::recentDocumentsChanged, this,
                                                    [this](Document*) { rebuildOpenRecentMenu(); });
    // Undo is enabled while a free transform is under way, which starts with the tool.
    NotificationCenter::defaultCenter().addObserver(notifications::toolChanged, this,
                                                    [this](Document*) { refresh(); });
    // It is enabled during a canvas gesture too, which may end without a step.
    NotificationCenter::defaultCenter().addObserver(notifications::canvasEditEnded, this,
                                                    [this](Document*) { refresh(); });
    // Connects to a document that may already be active and ends in the first refresh, so it must
    // come after actions_ is filled.
    watchActiveDocument();
}

AppActions::~AppActions() = default;

QAction* AppActions::action(ActionID id) const {
    // An id without a table entry throws here, so a new ActionID needs its entry before a menu can
    // list it.
    return actions_.at(id);
}

void AppActions::run(const ActionEntry& entry) {
    commands_.run(entry);
    // Covers commands that change what a rule reads without sending a watched signal. It also
    // restores the check mark that Qt flipped when a checkable action was chosen.
    refresh();
}

LevelsWindow& AppActions::levelsWindow() {
    LevelsWindow& levels = commands_.levelsWindow();
    // Undo is enabled while an adjustment is open; Cancel and the close box end it without a
    // change of the history that would bring the rules up to date.
    connect(&levels, &LevelsWindow::hidden, this, &AppActions::refresh, Qt::UniqueConnection);
    // This method runs each time Levels is chosen; the unique connection keeps repeated calls from
    // adding a refresh per opening.
    return levels;
}

// Drops the connections to the previously watched document and makes new ones to the active one,
// if there is one. With none, only the refresh remains, which turns off the entries that need a
// document.
void AppActions::watchActiveDocument() {
    // Without this, a document left behind would go on causing refreshes, and each call would add
    // another set of connections to the current one.
    for (const QMetaObject::Connection& connection : documentConnections_)
        disconnect(connection);
    documentConnections_.clear();
    if (const DocumentPtr document = state_.windowState().activeDocument()) {
        Document* d = document.get();
        // These signals come back to this method rather than to refresh because the objects
        // watched may have changed: after selectionChanged, for example, hasSelectionChanged must
        // be connected on the new Selection. The braced list works only while the signals share
        // one signature.
        for (auto signal : {&Document::rootNodesChanged, &Document::selectedNodeIDChanged,
                            &Document::selectionChanged, &Document::zoomLevelIndexChanged,
                            &Document::colorModeChanged})
            documentConnections_ << connect(d, signal, this, &AppActions::watchActiveDocument);
        // Both history signals matter: Undo depends on the index, Redo on the index and the number
        // of operations.
        documentConnections_ << connect(&d->undoStack(), &UndoStack::currentIndexChanged, this,
                                        &AppActions::refresh);
        documentConnections_ << connect(&d->undoStack(), &UndoStack::operationsChanged, this,
                                        &AppActions::refresh);
        // A document may have no selection object. Once it gets one, selectionChanged leads back
        // here and the connection is made.
        if (const SelectionPtr& selection = d->selection())
            documentConnections_ << connect(selection.get(), &Selection::hasSelectionChanged, this,
                                            &AppActions::refresh);
    }
    refresh();
}

void AppActions::refresh() {
    for (const ActionEntry& entry : entries_) {
        QAction* action = actions_.at(entry.id);
        action->setEnabled(entry.isEnabled());
        // Entries without a check rule are skipped, as calling an empty std::function would throw.
        // setChecked does not emit triggered, so setting a mark never runs the command.
        if (entry.isChecked)
            action->setChecked(entry.isChecked());
    }
    // Undo and Redo replace their table titles here with the name of the step concerned. Without a
    // document, or without a step, the name is missing and the bare word stands.
    const DocumentPtr document = state_.windowState().activeDocument();
    actions_.at(ActionID::undo)
        ->setText(undoRedoTitle(QStringLiteral("Undo"),
                                document ? document->undoStack().undoActionName() : std::nullopt));
    actions_.at(ActionID::redo)
        ->setText(undoRedoTitle(QStringLiteral("Redo"),
                                document ? document->undoStack().redoActionName() : std::nullopt));
    for (const auto& [menu, rule] : submenuRules_)
        menu->setEnabled(rule());
}

// The rule is only stored here and takes effect at the next refresh. The parent menu owns the
// submenu, while submenuRules_ keeps a plain pointer, so the menus must exist for as long as
// refresh can run.
QMenu* AppActions::addSubmenu(QMenu& parent, const QString& title, std::function<bool()> rule) {
    QMenu* submenu = parent.addMenu(title);
    submenuRules_.emplace_back(submenu, std::move(rule));
    return submenu;
}

void AppActions::buildMenuBar(QMenuBar& menuBar) {
    // Menus share the actions made in the constructor, so one refresh updates an item and its
    // shortcut together.
    const auto add = [this](QMenu* menu, std::initializer_list<ActionID> ids) {
        for (ActionID id : ids)
            menu->addAction(action(id));
    };
    const auto document = [this] { return state_.windowState().activeDocument() != nullptr; };

    QMenu* file = menuBar.addMenu(QStringLiteral("&File"));
    add(file, {ActionID::newDocument, ActionID::open});
    openRecentMenu_ = addSubmenu(*file, QStringLiteral("Open Recent"),
                                 [this] { return !state_.recentDocuments().paths().isEmpty(); });
    file->addSeparator();
    add(file, {ActionID::save, ActionID::saveAs});
    file->addSeparator();
    add(file, {ActionID::exportImage});
    file->addSeparator();
    add(file, {ActionID::quit});

    QMenu* edit = menuBar.addMenu(QStringLiteral("&Edit"));
    add(edit, {ActionID::undo, ActionID::redo});
    edit->addSeparator();
    add(edit, {ActionID::cut, ActionID::copy, ActionID::paste});
    edit->addSeparator();
    add(edit, {ActionID::clear, ActionID::freeTransform});

    QMenu* view = menuBar.addMenu(QStringLiteral("&View"));
    add(view,
        {ActionID::zoomIn, ActionID::zoomOut, ActionID::zoomActualSize, ActionID::zoomFitOnScreen});

    QMenu* image = menuBar.addMenu(QStringLiteral("&Image"));
    QMenu* mode = addSubmenu(*image, QStringLiteral("Mode"), document);
    add(mode, {ActionID::modeGrayscale8, ActionID::modeGrayscale16, ActionID::modeRGB8,
               ActionID::modeRGB16});
    image->addSeparator();
    QMenu* adjustments = addSubmenu(*image, QStringLiteral("Adjustments"), [] { return true; });
    add(adjustments, {ActionID::levels});
    adjustments->addSeparator();
    add(adjustments, {ActionID::invert});
    image->addSeparator();
    add(image, {ActionID::canvasSize, ActionID::imageSize, ActionID::crop, ActionID::trim});

    QMenu* layer = menuBar.addMenu(QStringLiteral("&Layer"));
    add(layer, {ActionID::duplicate});

    QMenu* select = menuBar.addMenu(QStringLiteral("&Select"));
    add(select, {ActionID::selectAll, ActionID::deselect});
    select->addSeparator();
    add(select, {ActionID::selectInverse});

    QMenu* windowMenu = menuBar.addMenu(QStringLiteral("&Window"));
    add(windowMenu, {ActionID::nextTab, ActionID::previousTab});

    QMenu* help = menuBar.addMenu(QStringLiteral("&Help"));
    add(help, {ActionID::about});

    // A last update just before a menu opens, for changes that none of the watched signals
    // reported.
    for (QMenu* menu : {file, edit, view, image, layer, select, windowMenu, help})
        connect(menu, &QMenu::aboutToShow, this, &AppActions::refresh);
    // Fills Open Recent and, through its closing refresh, applies the submenu rules for the first
    // time.
    rebuildOpenRecentMenu();
}

void AppActions::rebuildOpenRecentMenu() {
    // The recent documents notification is observed from the constructor on, so it can arrive
    // before buildMenuBar has made the menu.
    if (openRecentMenu_ == nullptr)
        return;
    // The item being chosen may be the one that asked for this rebuild: old items are deleted
    // once control is back in the event loop.
    for (QAction* old : openRecentMenu_->actions()) {
        openRecentMenu_->removeAction(old);
        old->deleteLater();
    }
    for (const QString& path : state_.recentDocuments().paths()) {
        // The file name as it stands, never read as a mnemonic.
        QString title = QFileInfo(path).fileName();
        // Qt shows a doubled ampersand as a single one: "R&D.png" becomes "R&&D.png" and is
        // displayed as "R&D.png".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = openRecentMenu_->addAction(title);
        // The lambda keeps the full path, so two files of the same name in different folders look
        // alike in the menu but open correctly.
        connect(item, &QAction::triggered, this, [path] { openFiles({path}); });
    }
    openRecentMenu_->addSeparator();
    QAction* clearMenu = openRecentMenu_->addAction(QStringLiteral("Clear Menu"));
    connect(clearMenu, &QAction::triggered, this, [this] {
        state_.recentDocuments().clear();
        rebuildOpenRecentMenu();
    });
    // The submenu's own rule depends on the list of paths, so it is evaluated again now; with no
    // paths left, Open Recent is disabled even though it still holds Clear Menu.
    refresh();
}

}  // namespace velvik
