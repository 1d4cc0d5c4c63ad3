/*
 * Drives a LayerOutlineView with synthetic mouse, key, menu and drag events and checks what each
 * does to the view, to the nodes and to the undo stack. The fixture builds a small document with a
 * known row order and shows it in a fresh view. Tests address rows by node id and take their click
 * points from the layout the view reports at that moment. Events are delivered synchronously;
 * where a test changes the tree, or expects a commit or a reload that is queued, it runs
 * processEvents() before reading the result.
 */
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include "PanelsTestSupport.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerRowDelegate.h"
#include "panels/LayerTreeModel.h"

namespace velvik::panels {
namespace {

using testing::makeFolder;

// Root [bottom, middle, F{inner}, top]: rows top, F, inner, middle, bottom.
class LayerOutlineViewTest : public ::testing::Test {
protected:
    // The order matters. The thumbnail setting is cleared before the view exists because the view
    // reads it when it is built. The selection is set before setDocument, so the outline starts
    // with the top row selected.
    void SetUp() override {
        testing::clearThumbnailSizeSetting();
        document = testing::makePanelDocument();
        bottom = testing::makeTexturedLayer(*document, QStringLiteral("bottom"));
        middle = testing::makeTexturedLayer(*document, QStringLiteral("middle"));
        inner = testing::makeTexturedLayer(*document, QStringLiteral("inner"));
        top = testing::makeTexturedLayer(*document, QStringLiteral("top"));
        // The folder starts open, so its child has a row of its own from the beginning.
        folder = makeFolder(QStringLiteral("F"), {LayerNode(inner)});
        document->setRootNodes(
            {LayerNode(bottom), LayerNode(middle), LayerNode(folder), LayerNode(top)});
        document->thumbnailManager().generateAllThumbnails(*document);
        document->setSelectedNodeID(top->id());
        // Cleared after the tree is complete, so that a later isDirty() check reports the edit
        // made by the test and not the building of the document.
        document->setIsDirty(false);

        view = std::make_unique<LayerOutlineView>();
        view->resize(340, 600);
        view->setDocument(document.get());
        // The action only notes the id. Choosing Delete in a menu therefore leaves the tree
        // unchanged, and a test reads `deleted` to see what was asked for.
        view->setDeleteNodeAction([this](const QUuid& id) { deleted.push_back(id); });
        view->show();
        // The name editor commits when it loses focus, so the window must be the active one.
        QApplication::setActiveWindow(view.get());
        // Return pressed on the view has to reach it as a key press, and the editor's focus
        // handling needs a focused window to start from.
        view->setFocus();
        QApplication::processEvents();
    }

    // Looks the index up on every call instead of keeping it, because a reload of the model can
    // leave an older index pointing at nothing.
    QModelIndex rowOf(const QUuid& id) const { return view->layerModel()->indexForNode(id); }
    // The result is dereferenced unchecked, so the node must have a row in the outline, which a
    // node inside a closed folder has not.
    LayerRowLayout layoutOf(const QUuid& id) const { return *view->rowLayout(rowOf(id)); }
    // The layout is in viewport coordinates with fractions; rounding the centre gives a point that
    // can be sent to viewport() as it is.
    QPoint eyeOf(const QUuid& id) const { return layoutOf(id).eye.center().toPoint(); }
    QWidget* viewport() const { return view->viewport(); }
    // The open name editor (closed ones linger until their deferred deletion).
    QLineEdit* openEditor() const {
        for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }
    // Counts the recorded operations. Tests take the count right before the action under test and
    // compare afterwards, so steps left by earlier parts of the same test do not matter.
    std::size_t steps() const { return document->undoStack().operations().size(); }

    // Right-clicks at a viewport point and returns the menu's item texts ("-" a separator,
    // a disabled item in brackets).
    QStringList menuAt(const QPoint& point, QMenu** kept = nullptr) {
        // Stays empty when the view presents no menu at all, which is how a test sees that a point
        // has none.
        QStringList items;
        // The presenter stands in for showing the menu, so no popup blocks the test. It refers to
        // locals of this call, and each menuAt() installs its own before sending the event.
        view->setMenuPresenter([&](QMenu& menu, const QPoint&) {
            for (QAction* action : menu.actions()) {
                const QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
                items << (action->isEnabled() ? text : QLatin1Char('[') + text + QLatin1Char(']'));
            }
            if (kept != nullptr)
                *kept = &menu;
            // Runs after the items are listed and before one is triggered, so the chosen item acts
            // on whatever state this hook leaves behind.
            if (whileMenuIsOpen)
                whileMenuIsOpen();
            // The text must match exactly, without the brackets used in the returned list. The
            // value is kept between calls: once set, each later menuAt() triggers that item if the
            // menu has it.
            if (triggerText.has_value()) {
                for (QAction* action : menu.actions()) {
                    if (action->text() == *triggerText)
                        action->trigger();
                }
            }
        });
        // Sent to the viewport, not the view, since the point is in viewport coordinates.
        // sendEvent returns after the handler has run, so `items` is complete by the return below.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport()->mapToGlobal(point));
        QApplication::sendEvent(viewport(), &event);
        return items;
    }

    // Members are destroyed in reverse order, so the view goes before the document it holds by
    // plain pointer. Keep the document declared ahead of the view.
    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> bottom, middle, inner, top;
    std::shared_ptr<LayerFolder> folder;
    std::unique_ptr<LayerOutlineView> view;
    // The ids handed to the delete action, in the order of the calls.
    std::vector<QUuid> deleted;
    // The menu item that menuAt() triggers; when it is empty the menu is only listed.
    std::optional<QString> triggerText;
    // Called by menuAt() while the menu counts as open; an empty function is skipped.
    std::function<void()> whileMenuIsOpen;
};

// With rows 56 high the tops fall at 0 (top), 56 (F), 112 (inner), 168 (middle) and 224 (bottom).
// Only inner is one level deep, so it alone of the rows checked starts at x 16.
TEST_F(LayerOutlineViewTest, RowsAreTopFirstWithChildrenIndentedAndRowsThumbnailHigh) {
    EXPECT_EQ(view->visualRect(rowOf(top->id())).y(), 0);
    EXPECT_EQ(view->visualRect(rowOf(folder->id())).y(), 56);
    EXPECT_EQ(view->visualRect(rowOf(inner->id())).y(), 112);
    EXPECT_EQ(view->visualRect(rowOf(bottom->id())).y(), 224);
    EXPECT_EQ(view->visualRect(rowOf(inner->id())).x(), 16);
    EXPECT_EQ(view->visualRect(rowOf(top->id())).x(), 0);
    EXPECT_EQ(view->selectionModel()->selectedRows(), QModelIndexList{rowOf(top->id())});
}

// Each size needs a new outline because the setting is read at construction. A thumbnail of 32
// gives a row of 40, and the out-of-range 4 gives the same 56 as having no setting.
TEST_F(LayerOutlineViewTest, ThumbnailSizeSettingIsReadWhenTheOutlineIsBuilt) {
    QSettings settings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"));
    settings.setValue(QStringLiteral("layerThumbnailSize"), 32);
    LayerOutlineView small;
    EXPECT_EQ(small.rowDelegate()->rowHeight(), 40);
    settings.setValue(QStringLiteral("layerThumbnailSize"), 4);  // out of range: the default
    LayerOutlineView fallback;
    EXPECT_EQ(fallback.rowDelegate()->rowHeight(), 56);
    // The setting is stored outside the process, so it is removed again rather than left for
    // whatever runs next.
    testing::clearThumbnailSizeSetting();
}

// The eye pressed first decides the value for the whole stroke: top goes from shown to hidden, so
// each row passed is hidden, not toggled. Crossing F a second time therefore leaves it hidden, and
// bottom, which the stroke does not reach, stays shown.
TEST_F(LayerOutlineViewTest, PaintingEyesAcrossRowsIsOneUndoStep) {
    // Set directly on the layer, before the count is taken, so it plays no part in the step
    // expected below.
    inner->setIsVisible(false);
    const std::size_t before = steps();
    // Press on the top eye, drag down over F, inner (hidden already) and middle, back up over
    // F, and release.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, eyeOf(top->id()));
    for (const QUuid& id : {folder->id(), inner->id(), middle->id(), folder->id()})
        QTest::mouseMove(viewport(), eyeOf(id));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, eyeOf(folder->id()));

    EXPECT_FALSE(top->isVisible());
    EXPECT_FALSE(folder->isVisible());
    EXPECT_FALSE(middle->isVisible());
    EXPECT_TRUE(bottom->isVisible());
    // The three changed rows share a single step, which is why one undo() is enough to bring all
    // of them back.
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(document->undoStack().undoActionName(), "Visibility");
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(top->isVisible(), false);

    document->undo();
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(folder->isVisible());
    EXPECT_TRUE(middle->isVisible());
    EXPECT_FALSE(inner->isVisible());  // it was not changed, so it is not restored either
}

TEST_F(LayerOutlineViewTest, PressAndReleaseOnOneEyeTogglesThatRow) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, eyeOf(middle->id()));
    EXPECT_FALSE(middle->isVisible());
    EXPECT_EQ(document->undoStack().undoActionName(), "Visibility");
    // The eye press does not select the row.
    EXPECT_EQ(document->selectedNodeID(), top->id());
}

// On a row with a mask, a plain click on either thumbnail chooses which of the two is being
// edited, while Ctrl-click makes a selection from it. Each kind of click also selects the row it
// lands on.
TEST_F(LayerOutlineViewTest, ThumbnailClicksChooseMaskOrPixelsAndCtrlClicksSelect) {
    testing::attachMask(*document, middle);
    // The row's layout has a mask box only once the outline has taken in the new mask, so this
    // must come before the points are read.
    QApplication::processEvents();
    const QPoint mask = layoutOf(middle->id()).mask.center().toPoint();
    const QPoint pixels = layoutOf(middle->id()).thumbnail.center().toPoint();

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, mask);
    EXPECT_TRUE(middle->isMaskSelected());
    EXPECT_EQ(document->selectedNodeID(), middle->id());
    // The brackets surround the chosen thumbnail with a margin of 2.5 on each side: a box spanning
    // x 100 to 148 would get brackets from 97.5 to 150.5.
    EXPECT_EQ(layoutOf(middle->id()).brackets,
              layoutOf(middle->id()).mask.adjusted(-2.5, -2.5, 2.5, 2.5));

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, pixels);
    EXPECT_FALSE(middle->isMaskSelected());

    // The last plain click chose the pixels, yet the step is the mask's: the thumbnail under the
    // pointer counts, not the one chosen before.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, mask);
    EXPECT_EQ(document->undoStack().undoActionName(), "Select Mask");
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier,
                      layoutOf(top->id()).thumbnail.center().toPoint());
    EXPECT_EQ(document->undoStack().undoActionName(), "Select Layer Transparency");
    EXPECT_EQ(document->selectedNodeID(), top->id());

    // A layer without a mask: a plain click on its thumbnail is a row click.
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(bottom->id()).thumbnail.center().toPoint());
    EXPECT_EQ(document->selectedNodeID(), bottom->id());
}

// Locking is an edit: it adds a step and marks the document dirty. Linking the mask changes the
// layer but leaves the history alone, in both directions.
TEST_F(LayerOutlineViewTest, LockIsRecordedAndTheMaskLinkIsNot) {
    testing::attachMask(*document, middle);
    QApplication::processEvents();
    const std::size_t before = steps();
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(middle->id()).lock.center().toPoint());
    EXPECT_TRUE(middle->isLocked());
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(document->undoStack().undoActionName(), "Lock");
    EXPECT_TRUE(document->isDirty());
    document->undo();
    EXPECT_FALSE(middle->isLocked());

    // A new baseline, taken after the undo, so the comparison at the end covers the two clicks on
    // the link and nothing else.
    const std::size_t afterLock = steps();
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(middle->id()).chain.center().toPoint());
    EXPECT_FALSE(middle->isMaskLinked());
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(middle->id()).chain.center().toPoint());
    EXPECT_TRUE(middle->isMaskLinked());
    EXPECT_EQ(steps(), afterLock);
}

// The lock, the mask link and the disclosure act like buttons: on the release inside the
// button pressed, and not at all when the press turns into a drag.
TEST_F(LayerOutlineViewTest, RowButtonsActOnReleaseAndNotWhenThePressBecomesADrag) {
    // The chain button belongs to the mask, so the row needs one before that case can press it.
    testing::attachMask(*document, middle);
    QApplication::processEvents();
    // Positions and states are functions, so each is read when it is needed; a click can change
    // the layout or the state that an earlier value described.
    const struct {
        const char* name;
        std::function<QPoint()> button;
        std::function<bool()> state;
    } cases[] = {
        {"lock", [this] { return layoutOf(middle->id()).lock.center().toPoint(); },
         [this] { return middle->isLocked(); }},
        {"mask link", [this] { return layoutOf(middle->id()).chain.center().toPoint(); },
         [this] { return middle->isMaskLinked(); }},
        {"disclosure", [this] { return layoutOf(folder->id()).disclosure.center().toPoint(); },
         [this] { return folder->isExpanded(); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const bool before = entry.state();
        const QPoint button = entry.button();
        QTest::mousePress(viewport(), Qt::LeftButton, {}, button);
        // The press alone must change nothing; the change comes with the release on the next line.
        EXPECT_EQ(entry.state(), before);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, button);
        EXPECT_NE(entry.state(), before);

        // Dragged away, and even back again: no click.
        const QPoint start = entry.button();
        // From here on the state should stay as the completed click left it, so the checks that
        // follow compare with `before` and expect it to differ. A stray click would flip it back
        // to `before` and fail.
        QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
        // A move of 40 pixels leaves the button and is well beyond Qt's usual start distance for a
        // drag, so returning to the start does not make it a click again.
        QTest::mouseMove(viewport(), start + QPoint(0, 40));
        QTest::mouseMove(viewport(), start);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, start);
        EXPECT_NE(entry.state(), before);
        // Released off the button.
        QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, start + QPoint(0, 40));
        EXPECT_NE(entry.state(), before);
    }
    // The lock case ran first. That its step is still the latest shows that the mask link and the
    // disclosure recorded nothing.
    EXPECT_EQ(document->undoStack().undoActionName(), "Lock");
}

// The open state lives in two places, the folder and the view's index, and one click has to change
// both.
TEST_F(LayerOutlineViewTest, DisclosureButtonOpensAndClosesTheFolder) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(folder->id()).disclosure.center().toPoint());
    EXPECT_FALSE(folder->isExpanded());
    EXPECT_FALSE(view->isExpanded(rowOf(folder->id())));
    // A node inside the closed folder has no row: selecting it leaves the outline's selection.
    document->setSelectedNodeID(inner->id());
    // The selection in the document and in the outline differ here on purpose: inner is selected
    // in the document while the outline still marks top.
    EXPECT_EQ(view->selectionModel()->selectedRows(), QModelIndexList{rowOf(top->id())});
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(folder->id()).disclosure.center().toPoint());
    EXPECT_TRUE(view->isExpanded(rowOf(folder->id())));
}

// Covers both ways into the editor and both ways out. Reloads are held back while the editor is
// open, since rebuilding the rows would take away the row being edited, and are caught up when
// editing ends.
TEST_F(LayerOutlineViewTest, RenameByDoubleClickCommitsOneStepAndEscapeRestores) {
    const QPoint name = layoutOf(middle->id()).name.center().toPoint();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, name);
    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(view->isEditingName());
    EXPECT_EQ(document->selectedNodeID(), middle->id());
    // A tree change while the name is edited does not reload the outline.
    folder->setChildren({});
    // The folder is already empty, but the model still reports the one child it had before the
    // edit began.
    EXPECT_EQ(view->layerModel()->rowCount(rowOf(folder->id())), 1);
    // Typing replaces the selected text; without this the result would depend on where the cursor
    // stands.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Sky"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits on the next turn of the loop
    EXPECT_FALSE(view->isEditingName());
    EXPECT_EQ(middle->name(), "Sky");
    EXPECT_EQ(document->undoStack().undoActionName(), "Rename");
    EXPECT_EQ(view->layerModel()->rowCount(rowOf(folder->id())), 0);  // reloaded at the end
    document->undo();
    EXPECT_EQ(middle->name(), "middle");

    // Return on the selected row starts editing; Escape keeps the old name and records nothing.
    const std::size_t before = steps();
    // No click is needed first, because the double click above left middle selected.
    QTest::keyClick(view.get(), Qt::Key_Return);
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Gone"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(middle->name(), "middle");
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(view->isEditingName());
}

// The row being renamed keeps changing underneath the editor (its thumbnail is refreshed a
// moment after an edit, another panel hides or locks it): what the user has typed stays, and
// is what the rename commits.
TEST_F(LayerOutlineViewTest, ARowChangingDuringARenameKeepsWhatWasTyped) {
    // Each change is made directly on the layer, as another part of the program would do it, and
    // makes the row refresh while the editor is open.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"thumbnail", [this] { middle->setThumbnailImage(QImage(4, 4, QImage::Format_ARGB32)); }},
        {"visibility", [this] { middle->setIsVisible(!middle->isVisible()); }},
        {"lock", [this] { middle->setIsLocked(!middle->isLocked()); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        view->beginRenaming(rowOf(middle->id()));
        auto* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Sky"));
        change();
        // Checked before the commit, so that a refresh resetting the editor to the stored name is
        // caught here, and not only through the final name.
        EXPECT_EQ(editor->text(), "Sky");
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(middle->name(), "Sky");
        // Takes the name back to "middle", so the next round's "Sky" is again a real change with a
        // step to undo.
        document->undo();
    }
}

// Five rows of 56 end at y 280, so y 590 lies in the empty area of the 600 high view, where there
// is no row to rename.
TEST_F(LayerOutlineViewTest, DoubleClickBelowTheRowsStartsNoRename) {
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, QPoint(150, 590));
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_FALSE(view->isEditingName());
}

// The mask thumbnail has a menu of its own; the name and the layer thumbnail share the standard
// one, which folders have too. Empty space has none. The second half triggers items one by one and
// checks the effect of each.
TEST_F(LayerOutlineViewTest, ContextMenus) {
    testing::attachMask(*document, middle);
    QApplication::processEvents();
    const QStringList standard = {"Rename", "Duplicate", "-", "Delete"};
    EXPECT_EQ(menuAt(layoutOf(middle->id()).name.center().toPoint()), standard);
    EXPECT_EQ(menuAt(layoutOf(middle->id()).thumbnail.center().toPoint()), standard);
    EXPECT_EQ(menuAt(layoutOf(middle->id()).mask.center().toPoint()),
              (QStringList{"Delete Layer Mask", "Apply Layer Mask"}));
    EXPECT_EQ(menuAt(layoutOf(folder->id()).name.center().toPoint()), standard);
    EXPECT_TRUE(menuAt(QPoint(150, 590)).isEmpty());

    triggerText = QStringLiteral("Delete");
    menuAt(layoutOf(folder->id()).name.center().toPoint());
    // The view only passes the id on; the folder itself is still in the tree for the steps below.
    EXPECT_EQ(deleted, std::vector<QUuid>{folder->id()});
    triggerText = QStringLiteral("Duplicate");
    menuAt(layoutOf(bottom->id()).name.center().toPoint());
    EXPECT_EQ(document->undoStack().undoActionName(), "Duplicate Layer");
    triggerText = QStringLiteral("Delete Layer Mask");
    menuAt(layoutOf(middle->id()).mask.center().toPoint());
    EXPECT_EQ(middle->mask(), nullptr);
    triggerText = QStringLiteral("Rename");
    menuAt(layoutOf(bottom->id()).name.center().toPoint());
    // Rename from the menu opens the editor and also selects the row, although top was not the row
    // clicked.
    EXPECT_TRUE(view->isEditingName());
    EXPECT_EQ(document->selectedNodeID(), bottom->id());
}

// Another document is shown while the menu is open (a load lands in its event loop); the copy
// shown has a layer with the same id. Every item of the menu then acts on neither document.
TEST_F(LayerOutlineViewTest, MenuItemsChosenAfterASwitchDoNothing) {
    testing::attachMask(*document, middle);
    const std::shared_ptr<Document> copy = testing::makePanelDocument();
    const auto copied = std::make_shared<Layer>(middle->id(), QStringLiteral("middle"));
    copy->setRootNodes({LayerNode(copied)});
    const struct {
        const char* item;
        bool onMask;  // opened on the mask thumbnail, not the name
    } cases[] = {
        {"Rename", false},           {"Duplicate", false},       {"Delete", false},
        {"Delete Layer Mask", true}, {"Apply Layer Mask", true},
    };
    // The state that must survive all five rounds, taken once before the first.
    const std::vector<LayerNode> nodes = document->rootNodes();
    const LayerMaskPtr mask = middle->mask();
    const std::size_t history = steps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The previous round left the copy on show, so the original is put back before its menu
        // can be opened again.
        view->setDocument(document.get());
        QApplication::processEvents();
        const LayerRowLayout row = layoutOf(middle->id());
        triggerText = QString::fromLatin1(c.item);
        whileMenuIsOpen = [&] { view->setDocument(copy.get()); };
        const QStringList items = menuAt((c.onMask ? row.mask : row.name).center().toPoint());
        // Without this check a menu lacking the item would trigger nothing, and the expectations
        // below would pass without testing anything.
        ASSERT_TRUE(items.contains(QString::fromLatin1(c.item))) << items.join(", ").toStdString();
        EXPECT_TRUE(deleted.empty());
        EXPECT_FALSE(view->isEditingName());
        EXPECT_EQ(steps(), history);
        EXPECT_EQ(document->rootNodes(), nodes);
        EXPECT_EQ(middle->mask(), mask);
        EXPECT_TRUE(copy->undoStack().operations().empty());
        EXPECT_EQ(copy->rootNodes(), std::vector<LayerNode>{LayerNode(copied)});
        EXPECT_EQ(copied->mask(), nullptr);
        whileMenuIsOpen = {};
    }
}

// The shown document changes while the eyes are painted: what was painted is recorded on the
// document it changed, and the release does nothing to the one shown now.
TEST_F(LayerOutlineViewTest, APaintCutShortByASwitchIsRecordedOnItsDocument) {
    const std::shared_ptr<Document> other = testing::makePanelDocument();
    // The stroke is still open when setDocument() is called, so the view has to close it there,
    // while it still knows which document was painted.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, eyeOf(top->id()));
    QTest::mouseMove(viewport(), eyeOf(middle->id()));
    view->setDocument(other.get());
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(document->undoStack().undoActionName(), "Visibility");
    EXPECT_TRUE(document->isDirty());
    // The release arrives when the other document is already shown; its history and its dirty flag
    // show that it was not taken as a click or as the end of a stroke.
    EXPECT_TRUE(other->undoStack().operations().empty());
    EXPECT_FALSE(other->isDirty());
    document->undo();
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(middle->isVisible());
}

// The rule counts layers, not nodes: two nodes stand at the root, but deleting the layer would
// leave none, whereas deleting the empty folder leaves one.
TEST_F(LayerOutlineViewTest, DeleteIsDisabledForTheOnlyLayerButNotForAFolder) {
    auto only = testing::makeTexturedLayer(*document, QStringLiteral("only"));
    auto holder = makeFolder(QStringLiteral("holder"));
    document->setRootNodes({LayerNode(only), LayerNode(holder)});
    QApplication::processEvents();
    EXPECT_EQ(menuAt(layoutOf(only->id()).name.center().toPoint()),
              (QStringList{"Rename", "Duplicate", "-", "[Delete]"}));
    EXPECT_EQ(menuAt(layoutOf(holder->id()).name.center().toPoint()),
              (QStringList{"Rename", "Duplicate", "-", "Delete"}));
}

TEST_F(LayerOutlineViewTest, DropEventsOnTheViewMoveTheNode) {
    // Drops as the view receives them: between rows (the upper edge of a row) and onto a folder.
    auto dropAt = [this](const QUuid& dragged, const QPoint& point) {
        // The events take the data as a plain pointer, so this owner has to outlive all three of
        // them.
        std::unique_ptr<QMimeData> data(view->layerModel()->mimeData({rowOf(dragged)}));
        QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport(), &move);
        QDropEvent drop(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport(), &drop);
        // Lets the outline catch up with the moved node before the test asks for row positions
        // again.
        QApplication::processEvents();
    };
    const QRect topRow = view->visualRect(rowOf(top->id()));
    // Two pixels below the edge counts as the gap above the row. Root nodes are stored bottom
    // first, so a drop above the top row makes the node the last of the list.
    dropAt(bottom->id(), QPoint(200, topRow.top() + 2));
    ASSERT_EQ(document->rootNodes().back().id(), bottom->id());
    EXPECT_EQ(document->selectedNodeID(), bottom->id());
    EXPECT_TRUE(document->isDirty());

    // Read after the first drop, which put bottom at the top and so moved the folder row down from
    // 56 to 112.
    const QRect folderRow = view->visualRect(rowOf(folder->id()));
    dropAt(middle->id(), folderRow.center());
    ASSERT_EQ(folder->children().size(), 2u);
    // A node dropped on the folder itself goes to the end of its children, which is the uppermost
    // row inside it.
    EXPECT_EQ(folder->children().back().id(), middle->id());
}

// Compares whole pictures of the viewport pixel by pixel, so it also proves that nothing outside
// the bar is repainted. Image and widget coordinates are taken as equal, which holds at a device
// pixel ratio of 1.
TEST_F(LayerOutlineViewTest, ADropOntoAFolderShowsABarAlongTheFolderRowsTop) {
    std::unique_ptr<QMimeData> data(view->layerModel()->mimeData({rowOf(middle->id())}));
    const QRect folderRow = view->visualRect(rowOf(folder->id()));
    // The reference picture, taken before any drag event reaches the view.
    const QImage still = viewport()->grab().toImage();
    auto dragTo = [&](const QPoint& point) {
        QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport(), &move);
        return viewport()->grab().toImage();
    };
    QDragEnterEvent enter(folderRow.center(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport(), &enter);

    // Onto the folder: its row's top two lines, across the whole row, in the accent colour;
    // nothing else changes.
    const QImage onto = dragTo(folderRow.center());
    const QRgb accent = view->palette().color(QPalette::Highlight).rgb();
    for (int y = 0; y < onto.height(); ++y) {
        for (int x = 0; x < onto.width(); ++x) {
            const bool bar = y == folderRow.top() || y == folderRow.top() + 1;
            if (bar)
                ASSERT_EQ(onto.pixel(x, y), accent) << x << "," << y;
            else
                ASSERT_EQ(onto.pixel(x, y), still.pixel(x, y)) << x << "," << y;
        }
    }
    // Between rows (the upper edge of the folder row): the insertion line, not the bar.
    const QImage between = dragTo(QPoint(200, folderRow.top() + 1));
    EXPECT_NE(between, still);
    EXPECT_NE(between.pixel(200, folderRow.top()), accent);
    EXPECT_NE(between.pixel(200, folderRow.top() + 1), accent);

    // Leaving must remove the indicator entirely, so the picture has to equal the reference again.
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_EQ(viewport()->grab().toImage(), still);
}

// A click writes the selection to the document, and a change in the document moves the selected
// row at once, without a turn of the event loop. No selection in the document clears the one in
// the outline.
TEST_F(LayerOutlineViewTest, SelectionFollowsTheDocumentBothWays) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      layoutOf(bottom->id()).name.center().toPoint());
    EXPECT_EQ(document->selectedNodeID(), bottom->id());
    document->setSelectedNodeID(folder->id());
    EXPECT_EQ(view->selectionModel()->selectedRows(), QModelIndexList{rowOf(folder->id())});
    document->setSelectedNodeID(std::nullopt);
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
}

}  // namespace
}  // namespace velvik::panels
