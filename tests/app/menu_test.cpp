/*
 * Checks that the main window's menu actions follow the application's state: which are enabled,
 * how they are titled, which carry a check mark and what triggering them does. Each test brings
 * about a state through document commands, key presses or triggered actions, then reads the
 * QAction back by its ActionID. No test asks for a refresh in between, so an action must already
 * be up to date when it is read.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ShellFixture.h"
#include "app/AppActions.h"
#include "commands/ClipboardCommands.h"
#include "commands/LayerTreeCommands.h"
#include "commands/PixelCommands.h"
#include "commands/SelectionCommands.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"

namespace velvik::testing {
namespace {

class MenuTest : public ShellFixture {
protected:
    QAction* action(ActionID id) const { return window->actions().action(id); }
    // Titles come in the order of entries(), so comparing the whole list checks order as well as
    // content.
    QStringList enabledTitles() const {
        QStringList titles;
        for (const ActionEntry& entry : window->actions().entries()) {
            if (action(entry.id)->isEnabled())
                titles << action(entry.id)->text();
        }
        return titles;
    }
};

TEST_F(MenuTest, MenuBarReadsInItsOrder) {
    QStringList titles;
    // Qt marks a menu's mnemonic with an ampersand in its text. It is stripped from a copy, so
    // "&File" would compare as "File" and the menu itself keeps its shortcut letter.
    for (QAction* menu : window->menuBar()->actions())
        titles << menu->text().remove('&');
    EXPECT_EQ(titles,
              QStringList({"File", "Edit", "View", "Image", "Layer", "Select", "Window", "Help"}));
}

TEST_F(MenuTest, WithoutADocumentOnlyTheDocumentFreeItemsAreEnabled) {
    // The comparison is exact: one item wrongly enabled fails it just as one missing does.
    EXPECT_EQ(enabledTitles(), QStringList({"About Velvik", "New...", "Open...", "Quit", "Next Tab",
                                            "Previous Tab"}));
    EXPECT_EQ(action(ActionID::undo)->text(), "Undo");
    EXPECT_EQ(action(ActionID::redo)->text(), "Redo");
    for (ActionID id : {ActionID::modeGrayscale8, ActionID::modeGrayscale16, ActionID::modeRGB8,
                        ActionID::modeRGB16})
        EXPECT_FALSE(action(id)->isChecked());
    EXPECT_FALSE(window->actions().openRecentMenu()->isEnabled());
}

TEST_F(MenuTest, UndoAndRedoTitlesFollowTheStack) {
    const DocumentPtr document = addDocument("Doc");
    EXPECT_FALSE(action(ActionID::undo)->isEnabled());
    EXPECT_FALSE(action(ActionID::redo)->isEnabled());
    // The fill is called directly, not through the menu, so the title has to follow the undo stack
    // itself and not the action that was triggered.
    fill(*document, {1, 0, 0, 1}, std::nullopt, state().gpuContext());
    EXPECT_EQ(action(ActionID::undo)->text(), "Undo Fill");
    EXPECT_TRUE(action(ActionID::undo)->isEnabled());
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(action(ActionID::undo)->text(), "Undo");
    EXPECT_FALSE(action(ActionID::undo)->isEnabled());
    EXPECT_EQ(action(ActionID::redo)->text(), "Redo Fill");
    pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(action(ActionID::undo)->text(), "Undo Fill");
}

TEST_F(MenuTest, AFolderSelectedDisablesThePixelItems) {
    const DocumentPtr document = addDocument("Doc");
    // With pixels selected, Copy is enabled first. That leaves the new folder as the only reason
    // for it to be disabled below.
    selectAll(*document, state().gpuContext());
    EXPECT_TRUE(action(ActionID::copy)->isEnabled());
    addFolder(*document, "Folder");
    for (ActionID id : {ActionID::cut, ActionID::copy, ActionID::clear, ActionID::freeTransform,
                        ActionID::invert, ActionID::levels})
        EXPECT_FALSE(action(id)->isEnabled()) << action(id)->text().toStdString();
    // Duplicate needs no pixels of its own, so it stays available for a folder and names its undo
    // step after the folder.
    EXPECT_TRUE(action(ActionID::duplicate)->isEnabled());
    action(ActionID::duplicate)->trigger();
    EXPECT_EQ(document->undoStack().undoActionName(), std::optional<QString>("Duplicate Folder"));
}

TEST_F(MenuTest, AnEmptySelectionDisablesTheSelectionItems) {
    const DocumentPtr document = addDocument("Doc");
    selectAll(*document, state().gpuContext());
    deselect(*document, state().gpuContext());
    // Deselecting leaves a selection object that selects nothing. The items below must therefore
    // depend on its content, since testing only that it exists would leave them enabled.
    ASSERT_TRUE(document->selection());
    for (ActionID id : {ActionID::cut, ActionID::copy, ActionID::deselect, ActionID::selectInverse,
                        ActionID::crop})
        EXPECT_FALSE(action(id)->isEnabled()) << action(id)->text().toStdString();
    EXPECT_TRUE(action(ActionID::selectAll)->isEnabled());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(action(ActionID::deselect)->isEnabled());
}

TEST_F(MenuTest, PasteNeedsTheClipboardAndWorksAcrossDocuments) {
    const DocumentPtr source = addDocument("Source");
    EXPECT_FALSE(action(ActionID::paste)->isEnabled());
    selectAll(*source, state().gpuContext());
    pressKey(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(state().pixelClipboard().has_value());
    const DocumentPtr target = addDocument("Target");
    EXPECT_TRUE(action(ActionID::paste)->isEnabled());
    // The copied pixels must outlast the source's place in the window: Paste still has to work
    // once only the target is open.
    windowState().closeDocument(source->id());
    pressKey(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(target->undoStack().undoActionName(), std::optional<QString>("Add Layer"));
    EXPECT_TRUE(action(ActionID::paste)->isEnabled());
    // Empties the clipboard again, the condition the first Paste check of this test starts from.
    state().setPixelClipboard(std::nullopt);
}

TEST_F(MenuTest, ZoomLimitsAndColourModeMarks) {
    const DocumentPtr document = addDocument("Doc");
    // Zoom levels run from index 0 to kMaxZoomIndex, and at either end only the step leading back
    // inside stays enabled.
    document->setZoomLevelIndex(Document::kMaxZoomIndex);
    EXPECT_FALSE(action(ActionID::zoomIn)->isEnabled());
    EXPECT_TRUE(action(ActionID::zoomOut)->isEnabled());
    document->setZoomLevelIndex(0);
    EXPECT_TRUE(action(ActionID::zoomIn)->isEnabled());
    EXPECT_FALSE(action(ActionID::zoomOut)->isEnabled());

    EXPECT_TRUE(action(ActionID::modeRGB8)->isChecked());
    action(ActionID::modeRGB8)->trigger();  // the checked mode: nothing converts
    // Triggering a checkable action can toggle its mark off, so choosing the current mode again
    // must still leave it checked.
    EXPECT_TRUE(action(ActionID::modeRGB8)->isChecked());
    EXPECT_TRUE(document->undoStack().operations().empty());
    action(ActionID::modeGrayscale16)->trigger();
    EXPECT_EQ(document->colorMode(), ColorMode::grayscale16);
    EXPECT_TRUE(action(ActionID::modeGrayscale16)->isChecked());
    EXPECT_FALSE(action(ActionID::modeRGB8)->isChecked());
    EXPECT_EQ(document->undoStack().undoActionName(), std::optional<QString>("Change Color Mode"));
}

TEST_F(MenuTest, MenuRequestsArePostedNotifications) {
    addDocument("Doc");
    QObject observer;
    QStringList posted;
    // The name is captured by value because the list being looped over is gone by the time a
    // handler runs, while posted is captured by reference and collects from all five.
    for (const QString& name :
         {notifications::zoomIn, notifications::zoomOut, notifications::zoomActualSize,
          notifications::zoomFitOnScreen, notifications::freeTransform})
        NotificationCenter::defaultCenter().addObserver(
            name, &observer, [&posted, name](Document*) { posted << name; });
    pressKey(Qt::Key_Plus, Qt::ControlModifier);
    pressKey(Qt::Key_Minus, Qt::ControlModifier);
    pressKey(Qt::Key_1, Qt::ControlModifier);
    pressKey(Qt::Key_0, Qt::ControlModifier);
    pressKey(Qt::Key_T, Qt::ControlModifier);
    // Names are recorded as they arrive, so a swapped shortcut or a notification posted twice
    // would also fail here.
    EXPECT_EQ(posted, QStringList({notifications::zoomIn, notifications::zoomOut,
                                   notifications::zoomActualSize, notifications::zoomFitOnScreen,
                                   notifications::freeTransform}));
    EXPECT_EQ(state().toolState().currentTool(), Tool::freeTransform);
}

}  // namespace
}  // namespace velvik::testing
