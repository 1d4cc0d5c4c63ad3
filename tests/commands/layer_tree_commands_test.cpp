/*
 * Exercises the commands that add, delete, move and duplicate nodes of a document's layer tree,
 * together with the undo operations they record. Most tests capture the document's state, run a
 * command, check position, selection, undo title or memory cost, and then send the change through
 * undo and redo. A refused command must return false, leave the captured state equal and record
 * nothing. Sibling lists run from bottom to top, so index 0 is the lowest node and a new node goes
 * above the selected one. A few tests drive the operation objects directly, to reach states that
 * the commands would not leave them in.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "commands/LayerTreeCommands.h"
#include "commands/LayerTreeOperations.h"
#include "engine/LayerFolder.h"
#include "engine/Notifications.h"
#include "engine/ThumbnailGenerator.h"

namespace velvik {
namespace {

using testing::captureState;
using testing::CommandTest;
using testing::DocumentState;
using testing::expectUndoRedoRoundTrip;
using testing::makeFolder;
using testing::makeLayer;
using testing::maskWith;
using testing::patternLayer;
using testing::storedBytes;

class LayerTreeCommandsTest : public CommandTest {
protected:
    std::shared_ptr<Layer> selectedLayer() const {
        const std::optional<LayerNode> node = document->selectedLayer();
        return node ? node->layer() : nullptr;
    }
    QString selectedName() const {
        const std::optional<LayerNode> node = document->selectedLayer();
        if (!node)
            return QStringLiteral("<none>");
        return node->isLayer() ? node->layer()->name() : node->folder()->name();
    }
    std::int64_t undoCount() const {
        return static_cast<std::int64_t>(document->undoStack().operations().size());
    }
    // Needs at least one recorded operation, since back() on an empty list is undefined. The tests
    // call it only after a command that must have succeeded.
    const UndoableOperation& lastOperation() const {
        return *document->undoStack().operations().back();
    }
};

// ---- naming and insertion ----

TEST_F(LayerTreeCommandsTest, NewNodesAreNumberedFromTwoRefillingGapsAndCountingFolders) {
    ASSERT_TRUE(addLayer(*document, "Layer", *context));
    ASSERT_TRUE(addLayer(*document, "Layer", *context));
    ASSERT_TRUE(addLayer(*document, "Layer", *context));
    EXPECT_EQ(rootNames(), (std::vector<QString>{"Background", "Layer", "Layer 2", "Layer 3"}));

    // Index 2 is "Layer 2", as Background and "Layer" lie below it. Deleting it leaves "Layer" and
    // "Layer 3" in use, so the next new layer must take the free number 2 and not 4.
    ASSERT_TRUE(deleteSelectedNode(*document, document->rootNodes()[2].id()));
    ASSERT_TRUE(addLayer(*document, "Layer", *context));
    EXPECT_EQ(selectedName(), "Layer 2");

    // A folder's name counts as much as a layer's, at any depth.
    document->setSelectedNodeID(std::nullopt);
    addFolder(*document, "Folder");
    addFolder(*document, "Layer 4");  // selected folder: the next one goes inside it
    // "Layer", "Layer 2" and "Layer 3" are layers in the root list and "Layer 4" is a folder
    // inside another folder. Only a search through the whole tree, across both kinds of node,
    // arrives at 5.
    ASSERT_TRUE(addLayer(*document, "Layer", *context));
    EXPECT_EQ(selectedName(), "Layer 5");
    addFolder(*document, "Folder");
    EXPECT_EQ(selectedName(), "Folder 2");

    // Names differing only in their Unicode normalisation are one name.
    ASSERT_TRUE(addLayer(*document, QString("Caf") + QChar(0x00E9), *context));
    // The first name uses the single character U+00E9, the second an "e" followed by the combining
    // accent U+0301. They must clash, yet the new name keeps its own spelling and just gains the
    // number.
    ASSERT_TRUE(addLayer(*document, QString("Cafe") + QChar(0x0301), *context));
    EXPECT_EQ(selectedName(), QString("Cafe") + QChar(0x0301) + " 2");
}

TEST_F(LayerTreeCommandsTest, NewNodesGoWhereTheSelectionSays) {
    auto inner = makeLayer("inner");
    auto group = makeFolder("group", {LayerNode(inner)});
    document->setRootNodes({LayerNode(background), LayerNode(group)});

    // The expected position is a parent, empty for the root list, and an index counted from the
    // bottom of that parent's children.
    struct Case {
        std::optional<QUuid> selected;
        std::optional<QUuid> expectedParent;
        std::int64_t expectedIndex;
    };
    // The root list holds two nodes, so index 2 is its top. The group holds one, so index 1 is the
    // top inside it. The last row selects an id that belongs to no node and must behave like no
    // selection at all.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 2},      // nothing: top of the root list
        {background->id(), std::nullopt, 1},  // a root layer: directly above it
        {group->id(), group->id(), 1},        // a folder: top inside it
        {inner->id(), group->id(), 1},        // a layer in a folder: above it, inside
        {QUuid::createUuid(), std::nullopt, 2},
    };
    for (const Case& c : cases) {
        for (bool folder : {false, true}) {
            // Captured before the case's selection is set. Undo brings back the selection the
            // command found, so the earlier one has to be put back by hand before the two states
            // can be compared.
            const DocumentState before = captureState(*document);
            document->setSelectedNodeID(c.selected);
            if (folder)
                addFolder(*document, "New");
            else
                ASSERT_TRUE(addLayer(*document, "New", *context));
            const std::optional<QUuid> added = document->selectedNodeID();
            ASSERT_TRUE(added);
            EXPECT_EQ(document->treePosition(*added),
                      (TreePosition{c.expectedParent, c.expectedIndex}))
                << "folder " << folder;
            document->undo();
            EXPECT_EQ(document->selectedNodeID(), c.selected);
            document->setSelectedNodeID(before.selectedNodeID);
            EXPECT_EQ(captureState(*document), before);
        }
    }
}

// ---- add ----

TEST_F(LayerTreeCommandsTest, AddLayerMakesATransparentSelectedLayerWithAThumbnail) {
    for (ColorMode mode : kAllColorModes) {
        auto doc = Document::create("Doc", 17, 5, mode, *context);
        ASSERT_NE(doc, nullptr);
        // Both flags are cleared so that finding them set below can only come from addLayer.
        doc->setIsDirty(false);
        doc->setNeedsCompositing(false);
        const std::optional<QUuid> before = doc->selectedNodeID();

        ASSERT_TRUE(addLayer(*doc, "Layer", *context));
        const std::shared_ptr<Layer> layer = doc->rootNodes().back().layer();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(doc->selectedNodeID(), layer->id());
        ASSERT_NE(layer->texture(), nullptr);
        EXPECT_EQ(layer->texture()->pixelFormat(), layerPixelFormat(mode));
        EXPECT_EQ(layer->texture()->width(), 17);
        EXPECT_EQ(layer->texture()->height(), 5);
        // A transparent layer is stored as zero in every byte, whatever the pixel format of the
        // colour mode.
        EXPECT_EQ(storedBytes(*layer->texture()),
                  std::vector<std::uint8_t>(layer->texture()->byteSize(), 0));
        EXPECT_EQ(layer->opacity(), 1.0f);
        EXPECT_TRUE(layer->isVisible());
        EXPECT_FALSE(layer->isLocked());
        EXPECT_EQ(layer->mask(), nullptr);
        EXPECT_TRUE(layer->thumbnailImage().has_value());
        EXPECT_FALSE(layer->thumbnailDirty());
        EXPECT_TRUE(doc->isDirty());
        EXPECT_TRUE(doc->needsCompositing());
        EXPECT_EQ(doc->undoStack().undoActionName(), "Add Layer");
        // The cost is 17 * 5 * 8 = 680 in every mode: eight bytes are counted per pixel even where
        // the texture's own format differs.
        EXPECT_EQ(doc->undoStack().operations().back()->memoryCost(), 17 * 5 * 8);

        doc->undo();
        EXPECT_EQ(doc->rootNodes().size(), 1u);
        EXPECT_EQ(doc->selectedNodeID(), before);
        doc->redo();
        // Compares pointers, so redo must put back the very same Layer object and not build a new
        // one. Later operations refer to nodes by id and depend on that id surviving.
        EXPECT_EQ(doc->rootNodes().back().layer(), layer);
        EXPECT_EQ(doc->selectedNodeID(), layer->id());
    }
}

TEST_F(LayerTreeCommandsTest, AddLayerWithoutATextureChangesNothing) {
    document->setIsDirty(false);
    const DocumentState before = captureState(*document);
    // The failure has to come before the tree, the selection or the dirty flag is touched, since
    // addLayer gives the caller a message but no way to roll back.
    context->device->failNextTextureCreation();
    QString message;
    EXPECT_FALSE(addLayer(*document, "Layer", *context, &message));
    EXPECT_EQ(message, "Failed to create layer texture");
    EXPECT_EQ(captureState(*document), before);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_FALSE(document->isDirty());
}

TEST_F(LayerTreeCommandsTest, AddRoundTrips) {
    DocumentState before = captureState(*document);
    ASSERT_TRUE(addLayer(*document, "Layer", *context));
    expectUndoRedoRoundTrip(*document, before);

    before = captureState(*document);
    addFolder(*document, "Folder");
    EXPECT_EQ(document->undoStack().undoActionName(), "Add Folder");
    // A folder holds no pixels, so its operation adds nothing to the memory counted for the undo
    // history.
    EXPECT_EQ(lastOperation().memoryCost(), 0);
    expectUndoRedoRoundTrip(*document, before);
}

TEST_F(LayerTreeCommandsTest, NoCommandNestsFoldersDeeperThanAFileHolds) {
    // A chain of folders as deep as allowed, the innermost selected.
    std::shared_ptr<LayerFolder> innermost = makeFolder("Level", {});
    LayerNode chain(innermost);
    // The innermost folder is already one level, so the loop wraps it kMaxFolderDepth - 1 times.
    // If the limit were 3, it would run twice and give three nested folders.
    for (int depth = 1; depth < kMaxFolderDepth; ++depth)
        chain = LayerNode(makeFolder("Level", {chain}));
    // This folder brings a subfolder along, so moving it adds two levels at the destination, while
    // "Spare" adds one. Both must be refused inside the innermost folder, and so must a new folder
    // made there.
    auto loose = makeFolder("Loose", {LayerNode(makeFolder("Inner", {}))});
    auto spare = makeFolder("Spare", {});
    document->setRootNodes({LayerNode(background), chain, LayerNode(loose), LayerNode(spare)});
    document->setSelectedNodeID(innermost->id());
    document->setIsDirty(false);
    const DocumentState before = captureState(*document);

    EXPECT_FALSE(addFolder(*document, "Folder"));
    EXPECT_FALSE(moveNode(*document, spare->id(), innermost->id()));
    EXPECT_FALSE(moveNodeToIndex(*document, loose->id(), 0, innermost->id()));
    EXPECT_EQ(captureState(*document), before);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_FALSE(document->isDirty());

    // A layer still goes in, and a folder one level higher up.
    EXPECT_TRUE(moveNode(*document, background->id(), innermost->id()));
    // The loop gave chain a new value with each wrap, so its id is now that of the outermost
    // folder. There the moved folder sits at the second level, well away from the limit.
    EXPECT_TRUE(moveNode(*document, spare->id(), chain.id()));
}

// ---- delete ----

TEST_F(LayerTreeCommandsTest, TheLastLayerIsNeverDeletedButAFolderHoldingItIs) {
    document->setIsDirty(false);
    const DocumentState before = captureState(*document);
    // Background is the document's only layer, so this delete is refused. The unknown id on the
    // next line is refused as well, and neither may mark the document dirty.
    EXPECT_FALSE(deleteSelectedNode(*document, background->id()));
    EXPECT_FALSE(deleteSelectedNode(*document, QUuid::createUuid()));
    EXPECT_EQ(captureState(*document), before);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_FALSE(document->isDirty());

    // The same layer is now wrapped in a folder. Deleting the folder is allowed and leaves the
    // document with no nodes, so there is no neighbour to select and the selection becomes empty.
    auto folder = makeFolder("Folder", {LayerNode(background)});
    document->setRootNodes({LayerNode(folder)});
    const DocumentState withFolder = captureState(*document);
    ASSERT_TRUE(deleteSelectedNode(*document, folder->id()));
    EXPECT_TRUE(document->rootNodes().empty());
    EXPECT_EQ(document->selectedNodeID(), std::nullopt);
    EXPECT_EQ(document->undoStack().undoActionName(), "Delete Folder");
    EXPECT_TRUE(document->isDirty());
    expectUndoRedoRoundTrip(*document, withFolder);
}

TEST_F(LayerTreeCommandsTest, DeleteSelectsTheNeighbour) {
    auto a = makeLayer("a");
    auto b = makeLayer("b");
    auto only = makeLayer("only");
    auto group = makeFolder("group", {LayerNode(only)});
    // The expected name follows from the root list Background, a, b, group. Removing a at index 1
    // lets b slide into that index. Removing group at index 3 leaves b as the highest node.
    // Removing "only" empties its folder, so the selection goes to the folder itself.
    struct Case {
        const char* name;
        QUuid removed;
        QString expected;
    };
    const Case cases[] = {
        {"middle: the node that took its place", a->id(), "b"},
        {"top: the new top", group->id(), "b"},
        {"bottom", background->id(), "a"},
        {"only child: its folder", only->id(), "group"},
    };
    for (const Case& t : cases) {
        // Each case starts from the same tree. The group object is shared between cases, so its
        // children are set again too.
        document->setRootNodes(
            {LayerNode(background), LayerNode(a), LayerNode(b), LayerNode(group)});
        group->setChildren({LayerNode(only)});
        // The deleted node need not be the selected one.
        document->setSelectedNodeID(b->id());
        const DocumentState before = captureState(*document);
        ASSERT_TRUE(deleteSelectedNode(*document, t.removed)) << t.name;
        EXPECT_EQ(selectedName(), t.expected) << t.name;
        expectUndoRedoRoundTrip(*document, before);
        // The round trip leaves the delete undone, so this redo applies it once more. The
        // selection must be worked out the same way as on the first run.
        document->redo();
        EXPECT_EQ(selectedName(), t.expected) << t.name << " after redo";
        document->undo();
    }
    // The last case deleted a layer and was then undone, so that is the operation waiting to be
    // redone.
    EXPECT_EQ(document->undoStack().redoActionName(), "Delete Layer");
}

TEST_F(LayerTreeCommandsTest, DeletedFolderComesBackWithItsPixelsAndCost) {
    // Two 1000 x 1000 layers with masks: the masks do not count.
    auto big = Document::create("Big", 1000, 1000, ColorMode::rgb8, *context);
    ASSERT_NE(big, nullptr);
    auto first = patternLayer(*big, "first", *context, 1);
    auto second = patternLayer(*big, "second", *context, 2);
    first->setMask(maskWith(1000, 1000, std::vector<float>(1000 * 1000, 0.5f), *context));
    second->setMask(maskWith(1000, 1000, std::vector<float>(1000 * 1000, 1.0f), *context));
    // The second layer sits one folder deeper, so the cost is right only if the operation looks
    // below the direct children.
    auto folder = makeFolder(
        "Folder", {LayerNode(first), LayerNode(makeFolder("Inner", {LayerNode(second)}))});
    std::vector<LayerNode> roots = big->rootNodes();
    roots.push_back(LayerNode(folder));
    big->setRootNodes(roots);

    const DocumentState before = captureState(*big);
    ASSERT_TRUE(deleteSelectedNode(*big, folder->id()));
    // Two layers of 1,000,000 pixels at eight bytes each make 16,000,000. Background is not part
    // of the deleted folder and is left out.
    EXPECT_EQ(big->undoStack().operations().back()->memoryCost(), 16'000'000);
    expectUndoRedoRoundTrip(*big, before);
}

TEST_F(LayerTreeCommandsTest, UndoOfADeleteClampsIntoAShorterList) {
    auto a = makeLayer("a");
    auto b = makeLayer("b");
    document->setRootNodes({LayerNode(background), LayerNode(a), LayerNode(b)});
    // The operation is created while the node is still in the tree, because its parent and index
    // can no longer be looked up after removal. The removed node is handed over afterwards, since
    // undo needs it to put something back.
    auto operation = std::make_unique<RemoveNodeOperation>(*document, b->id());
    std::optional<LayerNode> removed = removeNode(*document, b->id());
    ASSERT_TRUE(removed);
    operation->setRemovedNode(*removed);
    // Removing a as well leaves Background alone. The index remembered for b is 2, but the list
    // now has one entry, so undo has to insert at 1.
    removeNode(*document, a->id());

    operation->undo();
    EXPECT_EQ(rootNames(), (std::vector<QString>{"Background", "b"}));

    // A parent folder that no longer exists sends the node to the root list.
    auto group = makeFolder("group", {LayerNode(a)});
    document->setRootNodes({LayerNode(background), LayerNode(group)});
    // Layer a is remembered at index 0 inside the group. With the group gone, that index is
    // applied to the root list, which is why a ends up below Background.
    auto inFolder = std::make_unique<RemoveNodeOperation>(*document, a->id());
    inFolder->setRemovedNode(*removeNode(*document, a->id()));
    removeNode(*document, group->id());
    inFolder->undo();
    EXPECT_EQ(rootNames(), (std::vector<QString>{"a", "Background"}));
}

// ---- move ----

TEST_F(LayerTreeCommandsTest, MoveIntoAFolderSelectsAndRoundTrips) {
    auto a = makeLayer("a");
    auto b = makeLayer("b");
    auto group = makeFolder("group", {LayerNode(b)});
    document->setRootNodes({LayerNode(background), LayerNode(a), LayerNode(group)});
    document->setSelectedNodeID(a->id());
    // The flags are cleared here because moveNode is expected to set both of them.
    document->setIsDirty(false);
    document->setNeedsCompositing(false);

    const DocumentState before = captureState(*document);
    ASSERT_TRUE(moveNode(*document, a->id(), group->id()));
    EXPECT_EQ(group->children().back().layer(), a);
    EXPECT_EQ(document->selectedNodeID(), a->id());
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(document->undoStack().undoActionName(), "Move Layer");
    EXPECT_EQ(lastOperation().memoryCost(), 0);
    expectUndoRedoRoundTrip(*document, before);

    // Undo and redo each select the moved node.
    document->setSelectedNodeID(background->id());
    // The selection is moved away before both the redo and the undo, otherwise the moved node
    // would still be selected from before and the checks would prove nothing.
    document->redo();
    EXPECT_EQ(document->selectedNodeID(), a->id());
    document->setSelectedNodeID(background->id());
    document->undo();
    EXPECT_EQ(document->selectedNodeID(), a->id());

    // Onto the folder that holds it already: to its top.
    ASSERT_TRUE(moveNode(*document, b->id(), group->id()));
    ASSERT_TRUE(moveNode(*document, a->id(), group->id()));
    // After the undo above, a is back in the root list and the group holds just b. Moving a in
    // gives b, a, and moving b onto its own folder then gives a, b.
    ASSERT_TRUE(moveNode(*document, b->id(), group->id()));
    EXPECT_EQ(group->children().back().layer(), b);
}

TEST_F(LayerTreeCommandsTest, MoveToATargetThatIsNoFolderIsRefusedWithoutLosingTheNode) {
    auto a = makeLayer("a");
    auto inner = makeFolder("inner");
    auto group = makeFolder("group", {LayerNode(a), LayerNode(inner)});
    document->setRootNodes({LayerNode(background), LayerNode(group)});
    document->setIsDirty(false);

    struct Case {
        const char* name;
        QUuid node;
        QUuid target;
    };
    // Moving a folder onto itself or into its own subfolder would cut it off from the root list.
    // The target therefore has to be checked before the node is taken out, or the node would be
    // lost when the move is refused.
    const Case cases[] = {
        {"onto a layer", group->id(), background->id()},
        {"onto an unknown id", a->id(), QUuid::createUuid()},
        {"onto itself", group->id(), group->id()},
        {"into its own subfolder", group->id(), inner->id()},
        {"an unknown node", QUuid::createUuid(), group->id()},
    };
    // One snapshot serves all the cases, because a refused move may not change anything for the
    // next one.
    const DocumentState before = captureState(*document);
    for (const Case& c : cases) {
        EXPECT_FALSE(moveNode(*document, c.node, c.target)) << c.name;
        EXPECT_EQ(captureState(*document), before) << c.name;
        EXPECT_EQ(undoCount(), 0) << c.name;
        EXPECT_FALSE(document->isDirty()) << c.name;
    }
}

TEST_F(LayerTreeCommandsTest, MoveToIndexClampsAndFallsBackToTheRootList) {
    auto a = makeLayer("a");
    auto b = makeLayer("b");
    auto c = makeLayer("c");
    auto group = makeFolder("group", {LayerNode(c)});
    struct Case {
        const char* name;
        QUuid node;
        std::int64_t index;
        std::optional<QUuid> parent;
        TreePosition expected;
    };
    // The index applies to the list without the moved node. Taking a out leaves three nodes, so 99
    // is clamped to 3. Index 2 gives Background, b, a, group. A parent that is a layer, unknown or
    // the node itself is replaced by the root list while the index is kept.
    const Case cases[] = {
        {"negative: bottom", a->id(), -1, std::nullopt, {std::nullopt, 0}},
        {"past the end: top", a->id(), 99, std::nullopt, {std::nullopt, 3}},
        {"between", a->id(), 1, std::nullopt, {std::nullopt, 1}},
        {"into a folder", a->id(), 0, group->id(), {group->id(), 0}},
        {"parent is a layer", a->id(), 2, b->id(), {std::nullopt, 2}},
        {"parent is unknown", a->id(), 0, QUuid::createUuid(), {std::nullopt, 0}},
        {"parent is the node itself", group->id(), 0, group->id(), {std::nullopt, 0}},
    };
    for (const Case& t : cases) {
        document->setRootNodes(
            {LayerNode(background), LayerNode(a), LayerNode(b), LayerNode(group)});
        group->setChildren({LayerNode(c)});
        document->setSelectedNodeID(background->id());
        document->setIsDirty(false);
        document->setNeedsCompositing(false);
        const DocumentState before = captureState(*document);

        // Remembered before the move so that undo can be checked against the exact parent and
        // index the node came from.
        const std::optional<TreePosition> source = document->treePosition(t.node);
        ASSERT_TRUE(moveNodeToIndex(*document, t.node, t.index, t.parent)) << t.name;
        EXPECT_EQ(document->treePosition(t.node), t.expected) << t.name;
        // The layer outline selects and marks the document itself.
        EXPECT_EQ(document->selectedNodeID(), background->id()) << t.name;
        EXPECT_FALSE(document->isDirty()) << t.name;
        EXPECT_TRUE(document->needsCompositing()) << t.name;

        // From here only the nodes are compared, so the selection that undo and redo leave behind
        // is not part of the check.
        const DocumentState after = captureState(*document);
        document->undo();
        EXPECT_EQ(document->treePosition(t.node), source) << t.name;
        document->redo();
        EXPECT_EQ(document->treePosition(t.node), t.expected) << t.name;
        EXPECT_EQ(captureState(*document).nodes, after.nodes) << t.name;
        document->undo();
        EXPECT_EQ(captureState(*document).nodes, before.nodes) << t.name;
    }

    // The cases above leave undone operations behind, so the count is compared with its present
    // value and not with zero.
    const std::int64_t recorded = undoCount();
    EXPECT_FALSE(moveNodeToIndex(*document, QUuid::createUuid(), 0, std::nullopt));
    EXPECT_EQ(undoCount(), recorded);
}

TEST_F(LayerTreeCommandsTest, MoveOperationWithoutADestinationDoesNothingOnRedo) {
    auto a = makeLayer("a");
    document->setRootNodes({LayerNode(background), LayerNode(a)});
    // The operation is built by hand and never told where the node went, so redo has no position
    // to use and must leave the tree as it is.
    MoveNodeOperation operation(*document, a->id());
    const DocumentState before = captureState(*document);
    operation.redo();
    EXPECT_EQ(captureState(*document), before);
}

// ---- duplicate ----

TEST_F(LayerTreeCommandsTest, DuplicateOfAMaskedLayerCopiesPixelsAndMaskUnderNewIds) {
    auto source = patternLayer(*document, "Paint", *context, 7);
    auto mask = maskWith(kWidth, kHeight, {0, 0.25f, 0.5f, 1, 1, 1, 0, 0, 1, 1, 0.5f, 0}, *context);
    mask->setIsEnabled(false);
    source->setMask(mask);
    source->setIsMaskLinked(false);
    // A stale mask thumbnail, still waiting for its refresh.
    source->setMaskThumbnailImage(QImage(2, 2, QImage::Format_Grayscale8));
    // With the flag and the outdated image both set, copying the source's thumbnail state would be
    // noticed in the checks on the copy.
    source->setMaskThumbnailDirty(true);
    // The source is locked, yet its copy must come out unlocked. Opacity and blend mode, by
    // contrast, are carried over.
    source->setIsLocked(true);
    source->setOpacity(0.5f);
    source->setBlendMode(BlendMode::screen);
    document->setRootNodes({LayerNode(background), LayerNode(source)});
    // The selection is on another node, which shows that the id passed in decides what gets
    // duplicated.
    document->setSelectedNodeID(background->id());

    const DocumentState before = captureState(*document);
    ASSERT_TRUE(duplicateSelectedNode(*document, source->id(), *context));
    ASSERT_EQ(document->rootNodes().size(), 3u);
    const std::shared_ptr<Layer> copy = document->rootNodes()[2].layer();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(document->selectedNodeID(), copy->id());
    EXPECT_NE(copy->id(), source->id());
    EXPECT_EQ(copy->name(), "Paint Copy");
    EXPECT_EQ(copy->opacity(), 0.5f);
    EXPECT_EQ(copy->blendMode(), BlendMode::screen);
    EXPECT_FALSE(copy->isLocked());
    // Different texture objects with equal bytes mean a real copy. With a shared texture, a change
    // to the pixels of one layer would appear in the other. The mask is held to the same rule
    // below.
    EXPECT_NE(copy->texture(), source->texture());
    EXPECT_EQ(storedBytes(*copy->texture()), storedBytes(*source->texture()));
    EXPECT_TRUE(copy->thumbnailImage().has_value());
    EXPECT_FALSE(copy->thumbnailDirty());
    ASSERT_NE(copy->mask(), nullptr);
    EXPECT_NE(copy->mask()->id(), mask->id());
    EXPECT_FALSE(copy->mask()->isEnabled());
    EXPECT_NE(copy->mask()->maskTexture(), mask->maskTexture());
    EXPECT_EQ(storedBytes(*copy->mask()->maskTexture()->texture()),
              storedBytes(*mask->maskTexture()->texture()));
    EXPECT_FALSE(copy->isMaskLinked());
    // The copy's mask thumbnail shows the copy's mask, rendered now.
    EXPECT_EQ(copy->maskThumbnailImage(),
              ThumbnailGenerator::shared().maskThumbnail(*copy->mask()->maskTexture()->texture()));
    // The source still has its outdated 2x2 image, so equality here would mean it had been passed
    // on to the copy.
    EXPECT_NE(copy->maskThumbnailImage(), source->maskThumbnailImage());
    EXPECT_FALSE(copy->maskThumbnailDirty());
    EXPECT_FALSE(copy->isMaskSelected());
    EXPECT_EQ(document->undoStack().undoActionName(), "Duplicate Layer");
    // Eight bytes are counted per pixel of the layer, and the copied mask adds nothing.
    EXPECT_EQ(lastOperation().memoryCost(), kWidth * kHeight * 8);
    expectUndoRedoRoundTrip(*document, before);

    // Names are not made unique.
    ASSERT_TRUE(duplicateSelectedNode(*document, source->id(), *context));
    // The round trip left the first duplicate undone, so these two calls produce the only copies
    // in the list. They share the name "Paint Copy", unlike added layers, which get a number.
    ASSERT_TRUE(duplicateSelectedNode(*document, source->id(), *context));
    EXPECT_EQ(rootNames(),
              (std::vector<QString>{"Background", "Paint", "Paint Copy", "Paint Copy"}));
}

TEST_F(LayerTreeCommandsTest, DuplicateOfAFolderCopiesEveryNodeBelowIt) {
    auto a = patternLayer(*document, "A", *context, 3);
    auto c = patternLayer(*document, "C", *context, 5);
    c->setMask(maskWith(kWidth, kHeight, std::vector<float>(kWidth * kHeight, 0.5f), *context));
    c->setIsLocked(true);
    auto b = makeFolder("B", {LayerNode(c)});
    // Folders are given the collapsed state explicitly so that the copy can be seen to keep it,
    // while the locks set on the folder and on C must be dropped.
    b->setIsExpanded(false);
    auto folder = makeFolder("Folder", {LayerNode(a), LayerNode(b)});
    folder->setIsLocked(true);
    // A sibling above the source tells "directly above the source" apart from "top of the folder":
    // the copy must land at index 1, between the two.
    auto inner = makeLayer("in folder");
    auto outer = makeFolder("Outer", {LayerNode(folder), LayerNode(inner)});
    document->setRootNodes({LayerNode(background), LayerNode(outer)});

    const DocumentState before = captureState(*document);
    ASSERT_TRUE(duplicateSelectedNode(*document, folder->id(), *context));
    EXPECT_EQ(document->undoStack().undoActionName(), "Duplicate Folder");
    EXPECT_EQ(lastOperation().memoryCost(), 2 * kWidth * kHeight * 8);
    // Directly above the source, inside the same folder.
    ASSERT_EQ(outer->children().size(), 3u);
    const std::shared_ptr<LayerFolder> copy = outer->children()[1].folder();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(document->selectedNodeID(), copy->id());

    const DocumentState after = captureState(*document);
    // Depth-first: Background, Outer, Folder, A, B, C, Folder Copy, A Copy, B Copy, C Copy.
    ASSERT_EQ(after.nodes.size(), 11u);
    // The originals take indexes 2 to 5 and their copies 6 to 9, so A at 3 is compared with "A
    // Copy" at 7. Index 10 is the sibling layer above the copy. The depths match because source
    // and copy lie in the same folder.
    const std::vector<QString> names = {"Folder Copy", "A Copy", "B Copy", "C Copy"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const testing::NodeState& original = after.nodes[2 + i];
        const testing::NodeState& copied = after.nodes[6 + i];
        EXPECT_EQ(copied.name, names[i]);
        EXPECT_NE(copied.id, original.id);
        EXPECT_EQ(copied.depth, original.depth);
        EXPECT_FALSE(copied.isLocked);
        EXPECT_EQ(copied.pixels, original.pixels);
        EXPECT_EQ(copied.maskPixels, original.maskPixels);
        // Of these nodes only C has a mask, so its copy must have one too, under a new id, and the
        // others must have none.
        EXPECT_EQ(copied.maskID.has_value(), original.maskID.has_value());
        if (copied.maskID) {
            EXPECT_NE(copied.maskID, original.maskID);
        }
    }
    EXPECT_FALSE(copy->children()[1].folder()->isExpanded());
    expectUndoRedoRoundTrip(*document, before);
}

TEST_F(LayerTreeCommandsTest, DuplicateFailsWholeWhenATextureOrACopyFails) {
    auto a = patternLayer(*document, "A", *context, 3);
    auto c = patternLayer(*document, "C", *context, 5);
    c->setMask(maskWith(kWidth, kHeight, std::vector<float>(kWidth * kHeight, 0.5f), *context));
    auto folder = makeFolder("Folder", {LayerNode(a), LayerNode(makeFolder("B", {LayerNode(c)}))});
    document->setRootNodes({LayerNode(background), LayerNode(folder)});
    document->setIsDirty(false);
    // Four bytes for each pixel of one layer texture. Twice this much is the headroom in the last
    // case, so the textures for A and C fit and the mask texture of C is the one that fails.
    const std::size_t layerBytes = static_cast<std::size_t>(kWidth * kHeight * 4);

    struct Case {
        const char* name;
        std::function<void()> inject;
    };
    const Case cases[] = {
        {"no layer texture", [&] { context->device->failNextTextureCreation(); }},
        {"no pixel copy", [&] { context->device->failNextCommandBuffer(); }},
        {"no mask texture for the last layer",
         [&] {
             // Room for the two layer textures and nothing more.
             context->device->setWorkingSetLimit(context->device->allocatedSize() + 2 * layerBytes);
         }},
    };
    const DocumentState before = captureState(*document);
    for (const Case& t : cases) {
        // The limit is saved before the fault is injected and restored at the end of the turn. A
        // lowered limit left in place would make a following case fail for the wrong reason.
        const std::size_t limit = context->device->workingSetLimit();
        t.inject();
        QString message;
        EXPECT_FALSE(duplicateSelectedNode(*document, folder->id(), *context, &message)) << t.name;
        // The caller gets the same message whichever step failed, including the pixel copy and the
        // mask texture.
        EXPECT_EQ(message, "Failed to create layer texture") << t.name;
        EXPECT_EQ(captureState(*document), before) << t.name;
        EXPECT_EQ(undoCount(), 0) << t.name;
        EXPECT_FALSE(document->isDirty()) << t.name;
        context->device->setWorkingSetLimit(limit);
    }

    EXPECT_FALSE(duplicateSelectedNode(*document, QUuid::createUuid(), *context));
    EXPECT_EQ(undoCount(), 0);
}

// ---- operations on their own ----

TEST_F(LayerTreeCommandsTest, OperationsOfAGoneDocumentDoNothing) {
    auto doc = Document::create("Gone", 2, 2, ColorMode::rgb8, *context);
    ASSERT_NE(doc, nullptr);
    auto layer = makeLayer("l");
    auto folder = makeFolder("f");
    // The operations are kept outside the document's own undo stack, so that they outlive the
    // document they refer to.
    std::vector<std::unique_ptr<UndoableOperation>> operations;
    operations.push_back(std::make_unique<AddLayerOperation>(*doc, layer));
    operations.push_back(std::make_unique<AddFolderOperation>(*doc, folder));
    operations.push_back(std::make_unique<RemoveNodeOperation>(*doc, layer->id()));
    operations.push_back(std::make_unique<MoveNodeOperation>(*doc, layer->id()));
    operations.push_back(std::make_unique<DuplicateNodeOperation>(*doc, layer->id()));
    // Drops the test's reference to the document. From here on, an operation has to notice that
    // its document is gone before using it. There is nothing left to compare, so the test passes
    // when the redo and undo calls below simply return.
    doc.reset();
    for (const auto& operation : operations) {
        operation->redo();
        operation->undo();
    }
}

}  // namespace
}  // namespace velvik
