/*
 * Drives the tab bar of a real window with synthetic clicks, enter events and context menu events,
 * then reads the outcome from the tabs, the active document and the document list. Tab pointers
 * are fetched once and kept while documents are renamed, marked dirty or added, so the tests rely
 * on a tab staying the same object. The context menu blocks the event that opens it, so its input
 * is queued beforehand.
 */
#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include "ShellFixture.h"
#include "app/ContentView.h"
#include "app/DocumentTabBar.h"

namespace velvik::testing {
namespace {

class TabBarTest : public ShellFixture {
protected:
    DocumentTabBar& tabBar() const { return *window->contentView()->tabBar(); }
};

TEST_F(TabBarTest, TabsFollowTheListAndClicksActivate) {
    const DocumentPtr a = addDocument("A");
    addDocument("B");
    QList<DocumentTab*> tabs = tabBar().tabs();
    // Stops the test here, since indexing a shorter list below would be out of range.
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0]->title(), "A");
    EXPECT_FALSE(tabs[0]->isSelected());
    EXPECT_TRUE(tabs[1]->isSelected());
    QTest::mouseClick(tabs[0], Qt::LeftButton);
    EXPECT_EQ(windowState().activeDocument(), a);
    // A renamed document keeps its tab.
    a->setName("Renamed");
    EXPECT_EQ(tabBar().tabs()[0], tabs[0]);
    EXPECT_EQ(tabs[0]->title(), "Renamed");
}

TEST_F(TabBarTest, DirtyDotAndHoverCloseButton) {
    const DocumentPtr document = addDocument("A");
    DocumentTab* tab = tabBar().tabs()[0];
    EXPECT_FALSE(tab->showsDirtyDot());
    document->setIsDirty(true);
    EXPECT_TRUE(tab->showsDirtyDot());
    // The document is clean again, so the click on the close button below closes it without
    // unsaved changes to ask about.
    document->setIsDirty(false);
    EXPECT_FALSE(tab->showsDirtyDot());

    EXPECT_FALSE(tab->closeButton()->isVisible());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(tab, &enter);
    EXPECT_TRUE(tab->closeButton()->isVisible());
    QTest::mouseClick(tab->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(windowState().documents().empty());
    EXPECT_FALSE(tabBar().isVisible());
}

TEST_F(TabBarTest, TheCloseButtonHidesWhenThePointerLeftDuringTheMenuAndThePrompt) {
    addDocument("Clean");
    // Unsaved changes make Close Others on the first tab stop and ask, which is when the pointer
    // gets moved.
    addDocument("Changed")->setIsDirty(true);
    DocumentTab* clean = tabBar().tabs()[0];
    const QPoint onTab = clean->mapToGlobal(clean->rect().center());
    QCursor::setPos(onTab);
    QEnterEvent enter(clean->rect().center(), clean->rect().center(), onTab);
    QApplication::sendEvent(clean, &enter);
    ASSERT_TRUE(clean->closeButton()->isVisible());

    // The prompt about the changed document is dismissed (Escape); meanwhile the pointer has
    // gone down onto the canvas.
    struct MovingPrompter : ScriptedPrompter {
        QPoint away;
        UnsavedChangesAnswer askToSaveChanges(const QString& name) override {
            // Moves the pointer while the question is open, after the menu has gone, and sends no
            // event to the tab.
            QCursor::setPos(away);
            return ScriptedPrompter::askToSaveChanges(name);
        }
    } movingPrompter;
    movingPrompter.away = window->mapToGlobal(window->rect().center());
    state().setPrompter(&movingPrompter);
    // Close Others, chosen in the tab's context menu.
    QTimer::singleShot(0, [] {
        // Runs inside the menu's own event loop, which starts within the sendEvent call below and
        // ends when the menu closes. Queued after that call, it would come too late.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->setActiveAction(menu->actions().at(2));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, clean->rect().center(), onTab);
    QApplication::sendEvent(clean, &menuEvent);
    // movingPrompter is local to this test, so the fixture's own prompter goes back in before it
    // is destroyed.
    state().setPrompter(&prompter);

    EXPECT_EQ(movingPrompter.askedToSave, QStringList({"Changed"}));
    // The dismissed question cancels the close, so both documents stay open.
    EXPECT_EQ(documentNames(), QStringList({"Clean", "Changed"}));
    EXPECT_FALSE(clean->closeButton()->isVisible());

    // Again, the pointer back on the tab when the prompt goes: the button shows, and hides
    // as soon as the pointer moves over another widget, though the tab gets no leave event.
    movingPrompter.away = clean->mapToGlobal(clean->rect().center());
    state().setPrompter(&movingPrompter);
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->setActiveAction(menu->actions().at(2));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QApplication::sendEvent(clean, &menuEvent);
    state().setPrompter(&prompter);
    EXPECT_TRUE(clean->closeButton()->isVisible());
    QWidget* elsewhere = tabBar().plusButton();
    const QPoint away = elsewhere->mapToGlobal(elsewhere->rect().center());
    QCursor::setPos(away);
    // Sent straight to the plus button, so the tab itself receives nothing and has to learn of the
    // move another way. The cursor is moved first, so that its position agrees with the event.
    QMouseEvent move(QEvent::MouseMove, elsewhere->rect().center(), away, Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(elsewhere, &move);
    EXPECT_FALSE(clean->closeButton()->isVisible());
}

TEST_F(TabBarTest, ContextMenuCloseOthersNeedsAnotherDocument) {
    const DocumentPtr a = addDocument("A");
    DocumentTab* tab = tabBar().tabs()[0];
    QList<QAction*> items = tab->contextActions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Close");
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_EQ(items[1]->text(), "Close All");
    EXPECT_EQ(items[2]->text(), "Close Others");
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_FALSE(items[2]->isEnabled());
    addDocument("B");
    // The action fetched before B existed is checked again without asking for a new list, so it
    // has to be updated in place.
    EXPECT_TRUE(items[2]->isEnabled());
    items[2]->trigger();  // keep A
    EXPECT_EQ(documentNames(), QStringList({"A"}));
    // Adding B made it the active document, so this shows that Close Others keeps the document of
    // its own tab, not the active one, and then activates it.
    EXPECT_EQ(windowState().activeDocument(), a);
}

}  // namespace
}  // namespace velvik::testing
