// The shell's keys as data: the one table of keys against the action table and the canvas's own
// keys, and the keys that must work wherever the focus is in the main window (and those that
// must not, in a text field).

#include <QAction>
#include <QLineEdit>

#include <iostream>
#include <map>

#include "ShellFixture.h"
#include "app/AppActions.h"
#include "app/ContentView.h"
#include "app/DocumentTabBar.h"
#include "app/GlobalKeyHandler.h"
#include "app/ShellKeys.h"
#include "app/StatusBarPane.h"
#include "canvas/CanvasView.h"
#include "commands/LayerTreeCommands.h"
#include "panels/InspectorPane.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerPanelView.h"
#include "panels/LayerTreeModel.h"

namespace velvik::testing {
namespace {

// A key combination in one spelling: Qt reports Shift+Tab as Backtab with Shift.
QString spelled(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)))
        .toString(QKeySequence::PortableText);
}

QString describe(const KeyTarget& target) {
    if (const auto* request = std::get_if<ShellRequest>(&target))
        return QStringLiteral("request %1").arg(static_cast<int>(*request));
    if (const auto* tool = std::get_if<Tool>(&target))
        return QStringLiteral("tool ") + rawValue(*tool);
    if (const auto* id = std::get_if<ActionID>(&target))
        return QStringLiteral("action %1").arg(static_cast<int>(*id));
    return QStringLiteral("on release");
}

class ShellKeysTest : public ShellFixture {
protected:
    panels::LayerOutlineView* outline() const {
        auto* inspector =
            qobject_cast<panels::InspectorPane*>(window->contentView()->inspectorPane().widget);
        return inspector ? inspector->layerPanel()->outline() : nullptr;
    }
    QLineEdit* renameEditor() const {
        for (QLineEdit* editor : outline()->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    // Starts renaming the active document's top layer and types a new name over the old.
    QLineEdit* typeNewName(const QString& name) {
        panels::LayerOutlineView* view = outline();
        view->beginRenaming(view->layerModel()->index(0, 0));
        QLineEdit* editor = renameEditor();
        if (editor == nullptr)
            return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, name);
        return editor;
    }
    static QStringList layerNames(const Document& document) {
        QStringList names;
        for (const auto& layer : Document::allLayers(document.rootNodes()))
            names << layer->name();
        return names;
    }
};

// Walks the three tables of keys and lists each combination bound in more than one place. The
// ones listed are bound twice on purpose: the menu shows the key, and the shell's table, which
// sees every key first wherever the focus is in the main window, decides what it does.
TEST_F(ShellKeysTest, EveryKeyBoundTwiceIsPinnedWithTheBindingThatWins) {
    std::map<QString, QStringList> places;
    for (const ShellKey& row : shellKeys())
        places[spelled(row.key, row.modifiers)] << "shell: " + describe(row.press);
    for (const ActionEntry& entry : window->actions().entries())
        for (const QKeySequence& sequence : entry.shortcuts)
            places[spelled(sequence[0].key(), sequence[0].keyboardModifiers())]
                << "menu: " + entry.title;
    for (const CanvasView::OwnKey& key : CanvasView::ownKeys())
        places[spelled(key.key, key.modifiers)] << QStringLiteral("canvas: ") + key.meaning;

    std::map<QString, QStringList> doubles;
    for (const auto& [sequence, bindings] : places)
        if (bindings.size() > 1)
            doubles[sequence] = bindings;
    const QString nextTab = QStringLiteral("shell: action %1").arg(int(ActionID::nextTab));
    const QString previousTab = QStringLiteral("shell: action %1").arg(int(ActionID::previousTab));
    const QString remove = QStringLiteral("shell: request %1").arg(int(ShellRequest::remove));
    // The first binding of each is the one that wins.
    const std::map<QString, QStringList> pinned = {
        {"Tab", {nextTab, "menu: Next Tab"}},
        {"Shift+Tab", {previousTab, "menu: Previous Tab"}},
        {"Backspace", {remove, "menu: Clear"}},
        {"Del", {remove, "menu: Clear"}},
    };
    EXPECT_EQ(doubles, pinned);
    for (const auto& [sequence, bindings] : doubles)
        std::cout << sequence.toStdString() << ": " << bindings.join(" | ").toStdString() << '\n';

    // Each of the shell's tool keys is the letter the palette's tooltip shows; the lasso's L is
    // shown but is no key.
    QStringList unbound;
    for (Tool tool : kAllTools) {
        const std::optional<QString> letter = shortcutKey(tool);
        if (!letter)
            continue;
        const ShellKey* row =
            GlobalKeyHandler::rowFor(QKeySequence(*letter)[0].key(), Qt::NoModifier);
        if (row == nullptr || !std::holds_alternative<Tool>(row->press)) {
            unbound << rawValue(tool);
            continue;
        }
        const Tool bound = std::get<Tool>(row->press);
        EXPECT_TRUE(bound == tool || shortcutKey(bound) == letter) << rawValue(tool).toStdString();
    }
    EXPECT_EQ(unbound, QStringList({"lassoSelect", "polygonalLassoSelect"}));
}

TEST_F(ShellKeysTest, PreviousTabShowsShiftTab) {
    EXPECT_EQ(window->actions().action(ActionID::previousTab)->shortcut().toString(), "Shift+Tab");
    EXPECT_EQ(window->actions().action(ActionID::nextTab)->shortcut().toString(), "Tab");
}

// Tab in a text field belongs to the field: the menu's Next Tab must not switch documents, and
// the rename that Tab ends is committed.
TEST_F(ShellKeysTest, TabInATextFieldStaysInTheFieldAndCommitsTheRename) {
    addDocument("Other");
    const DocumentPtr document = addDocument("Doc");
    addLayer(*document, QStringLiteral("Layer"), state().gpuContext());
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
        SCOPED_TRACE(key);
        QLineEdit* editor = typeNewName(QStringLiteral("Sky %1").arg(key));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(windowState().activeDocument(), document);
        EXPECT_TRUE(layerNames(*document).contains(QStringLiteral("Sky %1").arg(key)))
            << layerNames(*document).join(", ").toStdString();
        EXPECT_EQ(document->undoStack().undoActionName(), std::optional<QString>("Rename"));
        EXPECT_FALSE(outline()->isEditingName());
        EXPECT_EQ(renameEditor(), nullptr);  // no rename of the next row started
    }
    // Any other field of the window keeps Tab as well.
    auto* field = new QLineEdit(window->contentView()->statusBar());
    field->show();
    field->setFocus();
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(windowState().activeDocument(), document);
    delete field;
}

// Ctrl+Tab and Ctrl+Shift+Tab cycle the documents in order of recent use wherever the focus is,
// a text field included; Ctrl going up makes the one reached the most recent. A rename the
// switch ends is committed.
TEST_F(ShellKeysTest, CtrlTabCyclesDocumentsWhateverHasTheFocus) {
    const DocumentPtr a = addDocument("A");
    const DocumentPtr b = addDocument("B");
    const DocumentPtr c = addDocument("C");  // recent use: C B A
    const auto focusPlaces = std::vector<std::pair<const char*, std::function<void()>>>{
        {"tab bar", [this] { window->contentView()->tabBar()->setFocus(); }},
        {"layer list", [this] { outline()->setFocus(); }},
        {"canvas", [this] { window->contentView()->activeCanvasView()->setFocus(); }},
    };
    for (const auto& [place, focus] : focusPlaces) {
        SCOPED_TRACE(place);
        windowState().activateDocument(c->id());
        windowState().activateDocument(b->id());
        windowState().activateDocument(a->id());  // recent use: A B C
        focus();
        QTest::keyPress(window->windowHandle(), Qt::Key_Control);
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(windowState().activeDocument(), b);
        QTest::keyClick(window->windowHandle(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(windowState().activeDocument(), c);
        QTest::keyRelease(window->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
        EXPECT_EQ(windowState().mruOrder().front(), c->id());
    }

    QLineEdit* editor = typeNewName(QStringLiteral("Renamed"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(windowState().activeDocument(), c);
    EXPECT_TRUE(QTest::qWaitFor([&] { return layerNames(*c) == QStringList({"Renamed"}); }))
        << layerNames(*c).join(", ").toStdString();
}

// Space held is the temporary hand wherever the focus is in the main window: with the focus in
// a panel it used to reach the panel, the first press never reached the canvas, and the drag
// then moved the layer instead of the view. The keyboard's auto-repeat, however X11 reports it,
// never ends the hand; the real release does.
TEST_F(ShellKeysTest, SpaceHeldPansWhateverHasTheFocusAndRepeatsNeverEndIt) {
    const DocumentPtr document = addDocument("Doc", 256, 256);
    QCoreApplication::processEvents();
    document->setZoomLevelIndex(Document::kMaxZoomIndex);
    document->setCustomZoomLevel(std::nullopt);
    state().toolState().selectTool(Tool::move);
    CanvasView& canvas = *window->contentView()->activeCanvasView();
    const auto space = [this](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
    };
    const auto focusPlaces = std::vector<std::pair<const char*, std::function<void()>>>{
        {"layer list", [this] { outline()->setFocus(); }},
        {"tab bar", [this] { window->contentView()->tabBar()->setFocus(); }},
        {"canvas", [&canvas] { canvas.setFocus(); }},
    };
    for (const auto& [place, focus] : focusPlaces) {
        SCOPED_TRACE(place);
        focus();
        QTest::keyPress(window->windowHandle(), Qt::Key_Space);
        space(QEvent::KeyPress, true);
        space(QEvent::KeyRelease, true);
        space(QEvent::KeyPress, true);
        space(QEvent::KeyRelease, false);  // a repeat whose release was not recognised as one
        space(QEvent::KeyPress, true);
        space(QEvent::KeyRelease, false);
        space(QEvent::KeyPress, false);
        QTest::qWait(2 * CanvasView::kSpaceReleaseDelayMs);
        EXPECT_EQ(state().toolState().currentTool(), Tool::hand);

        const QPointF offset = document->viewportOffset();
        const QPoint centre = canvas.rect().center();
        QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(&canvas, centre + QPoint(20, 10));
        QTest::mouseMove(&canvas, centre + QPoint(40, 20));
        QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 20));
        EXPECT_NE(document->viewportOffset(), offset);
        EXPECT_TRUE(document->undoStack().operations().empty());

        QTest::keyRelease(window->windowHandle(), Qt::Key_Space);
        // The release ends the hand once its delay has run, however late a busy machine runs it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return state().toolState().toolStack() == std::vector<Tool>{Tool::move}; }));
    }

    // A text field keeps its space.
    auto* field = new QLineEdit(window->contentView()->statusBar());
    field->show();
    field->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_EQ(field->text(), " ");
    EXPECT_EQ(state().toolState().currentTool(), Tool::move);
    delete field;
}

// Ctrl+W closes the active document as the window's close box does, wherever the focus is,
// asking first about unsaved changes; the tab's menu shows the key.
TEST_F(ShellKeysTest, CtrlWClosesTheActiveDocumentLikeTheCloseBox) {
    using Answer = Prompter::UnsavedChangesAnswer;
    const DocumentPtr first = addDocument("First");
    const DocumentPtr second = addDocument("Second");
    second->setIsDirty(true);
    outline()->setFocus();
    prompter.saveAnswers = {Answer::cancel};
    pressKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(prompter.askedToSave, QStringList({"Second"}));
    EXPECT_EQ(documentNames(), QStringList({"First", "Second"}));
    prompter.saveAnswers = {Answer::dontSave};
    pressKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(documentNames(), QStringList({"First"}));
    // From a text field too.
    auto* field = new QLineEdit(window->contentView()->statusBar());
    field->show();
    field->setFocus();
    pressKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(documentNames().isEmpty());
    delete field;
    // With nothing open the key does nothing (the close box would ask to quit).
    pressKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(quitCount, 0);
    EXPECT_TRUE(window->isVisible());

    addDocument("Third");
    const QList<QAction*> tabMenu =
        window->contentView()->tabBar()->tabs().front()->contextActions();
    ASSERT_FALSE(tabMenu.isEmpty());
    EXPECT_EQ(tabMenu.front()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
}

}  // namespace
}  // namespace velvik::testing
