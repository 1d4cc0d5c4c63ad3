/*
 * Exercises the layer tree's item model against a real document, from row order and drag data to
 * drops, thumbnail refreshes and renames. The document keeps each list bottom first while the
 * model shows it top first, so tests compare display rows on one side with list order on the
 * other. Edits made through the model must reach the document as undoable steps, and changes made
 * on the document must come back as model signals. The fixture builds one small tree that the
 * tests then reshape.
 */
#include <QMimeData>
#include <QSignalSpy>

#include "PanelsTestSupport.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "panels/LayerTreeModel.h"

namespace velvik::panels {
namespace {

using testing::makeFolder;
using testing::makeLayer;

// Root [L0, L1, F] with F holding [C0, C1]; rows show F, C1, C0, L1, L0.
class LayerTreeModelTest : public ::testing::Test {
protected:
    // The nodes are in place before the model gets the document, so the tests start from a
    // finished tree of three root rows.
    void SetUp() override {
        document = testing::makePanelDocument();
        l0 = makeLayer(QStringLiteral("L0"));
        l1 = makeLayer(QStringLiteral("L1"));
        c0 = makeLayer(QStringLiteral("C0"));
        c1 = makeLayer(QStringLiteral("C1"));
        folder = makeFolder(QStringLiteral("F"), {LayerNode(c0), LayerNode(c1)});
        document->setRootNodes({LayerNode(l0), LayerNode(l1), LayerNode(folder)});
        model.setDocument(document.get());
    }

    // Reads through the model, so it gives the display order; an invalid parent means the root
    // list.
    QString nameAt(int row, const QModelIndex& parent = {}) const {
        return model.data(model.index(row, 0, parent)).toString();
    }
    // Reads the document directly, so it gives the stored order, bottom first, and shows what a
    // drop did independently of the model's row mapping.
    std::vector<QString> rootNames() const {
        std::vector<QString> names;
        for (const LayerNode& node : document->rootNodes())
            names.push_back(node.isLayer() ? node.layer()->name() : node.folder()->name());
        return names;
    }
    // A drag of the node from the document, or from another document with the same ids.
    std::unique_ptr<QMimeData> dragOf(const QUuid& id, const Document* from = nullptr) const {
        // A drag carries two formats, the node's id and the id of its document; the model needs
        // both to accept a drop.
        auto data = std::make_unique<QMimeData>();
        data->setData(LayerTreeModel::kMimeType,
                      id.toString(QUuid::WithoutBraces).toUpper().toUtf8());
        data->setData(LayerTreeModel::kDocumentMimeType,
                      (from ? from : document.get())->id().toString(QUuid::WithoutBraces).toUtf8());
        return data;
    }

    // The model holds a plain pointer to the document. Members are destroyed in reverse order, so
    // the model declared last goes before the document does.
    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> l0, l1, c0, c1;
    std::shared_ptr<LayerFolder> folder;
    LayerTreeModel model;
};

TEST_F(LayerTreeModelTest, RowsShowEachListTopFirst) {
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(nameAt(0), "F");
    EXPECT_EQ(nameAt(1), "L1");
    EXPECT_EQ(nameAt(2), "L0");
    const QModelIndex f = model.index(0, 0);
    ASSERT_EQ(model.rowCount(f), 2);
    EXPECT_EQ(nameAt(0, f), "C1");
    EXPECT_EQ(nameAt(1, f), "C0");
    EXPECT_EQ(model.parent(model.index(1, 0, f)), f);
    EXPECT_FALSE(model.parent(f).isValid());
    // C0 is first in the stored list [C0, C1] and so sits on the last of the two rows, row 1.
    EXPECT_EQ(model.indexForNode(c0->id()), model.index(1, 0, f));
    EXPECT_FALSE(model.indexForNode(QUuid::createUuid()).isValid());
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);  // a layer has no children
}

TEST_F(LayerTreeModelTest, DragCarriesTheUpperCaseIdWithoutBraces) {
    // The caller owns what mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData({model.indexForNode(l1->id())}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QString::fromUtf8(data->data(LayerTreeModel::kMimeType)),
              l1->id().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(LayerTreeModelTest, DropValidation) {
    auto folderInFolder = makeFolder(QStringLiteral("Inner"));
    folder->setChildren({LayerNode(c0), LayerNode(c1), LayerNode(folderInFolder)});
    // The indexes are looked up after the children change, since a change of the tree can
    // invalidate indexes taken earlier. The folder now shows Inner, C1, C0.
    const QModelIndex f = model.indexForNode(folder->id());
    const QModelIndex inner = model.indexForNode(folderInFolder->id());
    const QModelIndex layerRow = model.indexForNode(l1->id());
    auto garbage = std::make_unique<QMimeData>();
    garbage->setData(LayerTreeModel::kMimeType, "not-a-uuid");
    auto otherType = std::make_unique<QMimeData>();
    otherType->setText(l0->id().toString());

    // Row -1 means a drop onto the parent item itself; a row of 0 or more means the gap above that
    // row in the parent's list.
    struct Case {
        const char* what;
        const QMimeData* data;
        int row;
        QModelIndex parent;
        bool accepted;
    };
    const auto dragFolder = dragOf(folder->id());
    const auto dragLayer = dragOf(l0->id());
    // The same layer id dragged from another document (a copy of the same file), or from
    // nowhere known.
    const std::shared_ptr<Document> copy = testing::makePanelDocument();
    // The node id, row and parent match the accepted "between root rows" case, so only the
    // document id can cause the refusal.
    const auto dragFromCopy = dragOf(l0->id(), copy.get());
    auto dragFromNowhere = dragOf(l0->id());
    dragFromNowhere->removeFormat(LayerTreeModel::kDocumentMimeType);
    const Case cases[] = {
        {"from another document", dragFromCopy.get(), 1, QModelIndex(), false},
        {"from no document", dragFromNowhere.get(), 1, QModelIndex(), false},
        {"folder onto itself", dragFolder.get(), -1, f, false},
        {"folder into its child folder", dragFolder.get(), -1, inner, false},
        {"folder between its own children", dragFolder.get(), 0, inner, false},
        {"layer onto a layer row", dragLayer.get(), -1, layerRow, false},
        {"onto the root itself", dragLayer.get(), -1, QModelIndex(), false},
        {"text that is no id", garbage.get(), 1, QModelIndex(), false},
        {"another type", otherType.get(), 1, QModelIndex(), false},
        {"between root rows", dragLayer.get(), 1, QModelIndex(), true},
        {"onto another folder", dragLayer.get(), -1, inner, true},
        {"between a folder's rows", dragLayer.get(), 1, f, true},
    };
    // Only the answer of canDropMimeData is checked; no drop is carried out, so the cases share
    // one unchanged tree.
    for (const Case& c : cases) {
        EXPECT_EQ(model.canDropMimeData(c.data, Qt::MoveAction, c.row, 0, c.parent), c.accepted)
            << c.what;
    }
}

// Root [a0, a1, a2, a3], shown a3, a2, a1, a0: each drop shows the node where it was dropped.
TEST_F(LayerTreeModelTest, DropsBetweenRowsLandWhereDropped) {
    struct Case {
        int dragged;  // list index
        int row;      // display position of the drop
        std::vector<QString> shownAfter;
    };
    // With four nodes, a drop at display row r goes to list index 4 - r, less one if the node was
    // taken from below that place. Dragging a0 to row 1 gives 3, then 2 once a0 is out, so the
    // list becomes [a1, a2, a0, a3]. Dragging a3 to row 3 gives 1 with no correction. Dragging a2
    // to row 1 or row 2 gives index 2 both times, its own place.
    const Case cases[] = {
        {0, 1, {"a3", "a0", "a2", "a1"}},  // up the list
        {3, 3, {"a2", "a1", "a3", "a0"}},  // down the list, between a1 and a0
        {3, 4, {"a2", "a1", "a0", "a3"}},  // to the bottom
        {2, 4, {"a3", "a1", "a0", "a2"}}, {1, 0, {"a1", "a3", "a2", "a0"}},  // to the top
        {2, 1, {"a3", "a2", "a1", "a0"}},  // onto its own place: nothing moves
        {2, 2, {"a3", "a2", "a1", "a0"}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<Layer>> layers;
        std::vector<LayerNode> nodes;
        for (int i = 0; i < 4; ++i) {
            layers.push_back(makeLayer(QStringLiteral("a%1").arg(i)));
            nodes.emplace_back(layers.back());
        }
        document->setRootNodes(nodes);
        // Counted after the list is rebuilt, because the cases share one document and its undo
        // stack grows from case to case.
        const auto stepsBefore = document->undoStack().operations().size();
        const auto drag = dragOf(layers[c.dragged]->id());
        ASSERT_TRUE(model.dropMimeData(drag.get(), Qt::MoveAction, c.row, 0, {}));
        std::vector<QString> shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.push_back(nameAt(row));
        EXPECT_EQ(shown, c.shownAfter) << "a" << c.dragged << " at " << c.row;
        // A drop that moves nothing still returns true, so the step and the selection are checked
        // only where the order changed.
        if (shown != std::vector<QString>{"a3", "a2", "a1", "a0"}) {
            EXPECT_EQ(document->undoStack().operations().size(), stepsBefore + 1);
            EXPECT_EQ(document->selectedNodeID(), layers[c.dragged]->id());
        }
    }
}

TEST_F(LayerTreeModelTest, DropFromAFolderAndOntoAFolderRow) {
    document->setIsDirty(false);
    // C1 out of the folder, above the top row: root [L0, L1, F, C1].
    const auto dragC1 = dragOf(c1->id());
    ASSERT_TRUE(model.dropMimeData(dragC1.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(rootNames(), (std::vector<QString>{"L0", "L1", "F", "C1"}));
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->undoStack().undoActionName(), "Move Layer");

    // L0 onto the collapsed folder's row: its topmost child; the folder stays collapsed.
    folder->setIsExpanded(false);
    // The drop above moved the folder from row 0 to row 1, so its index is looked up anew below.
    // The folder holds only C0 by now, and L0 is appended to give [C0, L0].
    const auto dragL0 = dragOf(l0->id());
    ASSERT_TRUE(
        model.dropMimeData(dragL0.get(), Qt::MoveAction, -1, 0, model.indexForNode(folder->id())));
    ASSERT_EQ(folder->children().size(), 2u);
    EXPECT_EQ(folder->children().back().id(), l0->id());
    EXPECT_FALSE(folder->isExpanded());
    EXPECT_EQ(document->selectedNodeID(), l0->id());
}

TEST_F(LayerTreeModelTest, ThumbnailsRefreshRowsWithoutAReset) {
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    NotificationCenter::defaultCenter().post(notifications::thumbnailsDidUpdate);
    EXPECT_EQ(resets.count(), 0);
    // One dataChanged covers rows under a single parent, so two lists need two signals.
    EXPECT_EQ(changes.count(), 2);  // the root list and the folder's list
    // A new image on one layer refreshes that layer's row alone, which brings the count to three.
    l1->setThumbnailImage(QImage(4, 4, QImage::Format_RGBA8888));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.last().at(0).value<QModelIndex>(), model.indexForNode(l1->id()));
}

TEST_F(LayerTreeModelTest, TreeChangesWaitForTheEndOfARename) {
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setEditing(true);
    // The document shrinks to one root node at once, while the model must hold back its reset: a
    // reset would close the name editor that is open on a row.
    document->setRootNodes({LayerNode(l0)});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.rowCount(), 3);  // the old shape stays valid meanwhile
    // Ending the edit delivers the held-back change as a single reset, and only then do the rows
    // match the document.
    model.setEditing(false);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(LayerTreeModelTest, RenameThroughTheModelIsOneUndoStep) {
    document->setIsDirty(false);
    const QModelIndex row = model.indexForNode(l1->id());
    EXPECT_FALSE(model.setData(row, QString()));             // empty: refused
    EXPECT_FALSE(model.setData(row, QStringLiteral("L1")));  // unchanged: refused
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(model.setData(row, QStringLiteral("   ")));  // spaces are a name
    EXPECT_EQ(l1->name(), "   ");
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->undoStack().undoActionName(), "Rename");
    // One undo brings back "L1", which shows that the two refused calls left no steps of their
    // own.
    document->undo();
    EXPECT_EQ(l1->name(), "L1");
}

}  // namespace
}  // namespace velvik::panels
