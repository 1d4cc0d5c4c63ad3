#include <QAction>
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
    EXPECT_TRUE(items[2]->isEnabled());
    items[2]->trigger();  // keep A
    EXPECT_EQ(documentNames(), QStringList({"A"}));
    EXPECT_EQ(windowState().activeDocument(), a);
}

}  // namespace
}  // namespace velvik::testing
