/*
 * Checks the undo records for node properties such as opacity, name and visibility. A record holds
 * a node's id with its old and new values, looks the node up when it runs, and writes one value or
 * the other. Most tests make the change themselves and run the record directly; others push it
 * through the document's stack, which applies it and can merge it with the one before. Memory
 * costs are compared with exact numbers, and a record whose node or document has gone must do
 * nothing.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "commands/PropertyOperations.h"

namespace velvik {
namespace {

using testing::captureState;
using testing::CommandTest;
using testing::DocumentState;
using testing::makeFolder;
using testing::makeLayer;
using testing::SignalCounter;

// The layer sits inside a folder, so a record finds it only if its lookup goes down into folders.
class PropertyOperationsTest : public CommandTest {
protected:
    // The base class has to run first, because it provides the document and the background layer
    // used here. One test also calls this again in a loop to start afresh.
    void SetUp() override {
        CommandTest::SetUp();
        layer = makeLayer("layer");
        folder = makeFolder("folder", {LayerNode(layer)});
        document->setRootNodes({LayerNode(background), LayerNode(folder)});
    }

    std::shared_ptr<Layer> layer;  // inside folder
    std::shared_ptr<LayerFolder> folder;
};

// Every operation on a layer inside a folder and on a folder: the panel makes the change and
// pushes the record; undo, redo and undo again must each give the recorded state back.
TEST_F(PropertyOperationsTest, EveryOperationRoundTripsOnLayersAndFolders) {
    // The cost is the exact value the record must report. The change is made first and the record
    // returned without being pushed, so the test can drive it by hand.
    struct Case {
        const char* name;
        const char* actionName;
        std::int64_t cost;
        // Makes the change on the node with the id and returns its record.
        std::function<std::unique_ptr<UndoableOperation>(const QUuid&)> change;
    };
    // Lets one generic write serve layers and folders alike. The id must be in the tree, as the
    // search result is used without a check.
    const auto setOn = [&](const QUuid& id, auto&& write) {
        const LayerNode node = *Document::findNode(id, document->rootNodes());
        if (node.isLayer())
            write(*node.layer());
        else
            write(*node.folder());
    };
    const Case cases[] = {
        {"opacity", "Opacity", 64,
         [&](const QUuid& id) {
             setOn(id, [](auto& n) { n.setOpacity(0.4f); });
             return std::make_unique<OpacityChangeOperation>(*document, id, 1.0f, 0.4f);
         }},
        {"blend mode", "Blend Mode", 64,
         [&](const QUuid& id) {
             setOn(id, [](auto& n) { n.setBlendMode(BlendMode::difference); });
             return std::make_unique<BlendModeChangeOperation>(*document, id, BlendMode::normal,
                                                               BlendMode::difference);
         }},
        // 7 ASCII letters to 3: 64 + 7 + 3.
        // 7 ASCII letters to 3: 64 + 7 + 3 (the nodes are named "Seven 7" first).
        {"name", "Rename", 74,
         [&](const QUuid& id) {
             setOn(id, [](auto& n) { n.setName("Abc"); });
             return std::make_unique<NameChangeOperation>(*document, id, "Seven 7", "Abc");
         }},
        {"visibility", "Visibility", 64,
         [&](const QUuid& id) {
             setOn(id, [](auto& n) { n.setIsVisible(false); });
             return std::make_unique<VisibilityChangeOperation>(*document, id, true, false);
         }},
        {"lock", "Lock", 64,
         [&](const QUuid& id) {
             setOn(id, [](auto& n) { n.setIsLocked(true); });
             return std::make_unique<LockChangeOperation>(*document, id, false, true);
         }},
    };
    for (const Case& c : cases) {
        for (bool onFolder : {false, true}) {
            // Builds new nodes for every combination, so the id has to be read after this call and
            // not before the loops.
            SetUp();
            const QUuid id = onFolder ? folder->id() : layer->id();
            // Both nodes get the old name that the rename record carries, so its undo matches the
            // captured state whichever node is tested.
            layer->setName("Seven 7");
            folder->setName("Seven 7");
            // Cleared after the set-up and the renaming, so that a flag raised by the change or by
            // the record would be seen below.
            document->setIsDirty(false);
            document->setNeedsCompositing(false);
            const DocumentState before = captureState(*document);
            // The record never reaches the stack here, so the flags checked below show what the
            // record does by itself.
            std::unique_ptr<UndoableOperation> operation = c.change(id);
            const DocumentState after = captureState(*document);
            EXPECT_EQ(operation->actionName(), c.actionName);
            EXPECT_EQ(operation->memoryCost(), c.cost) << c.name;

            // The record itself sets no document flag.
            operation->undo();
            EXPECT_EQ(captureState(*document), before) << c.name << " folder " << onFolder;
            EXPECT_FALSE(document->isDirty());
            EXPECT_FALSE(document->needsCompositing());
            operation->redo();
            EXPECT_EQ(captureState(*document), after) << c.name << " folder " << onFolder;
            // A second undo shows that the record still has its old value after being run both
            // ways.
            operation->undo();
            EXPECT_EQ(captureState(*document), before) << c.name << " folder " << onFolder;
        }
    }
}

// The cost is 64 plus the UTF-8 length of both names. The first letter takes two bytes and the
// other three one each, and the empty new name adds nothing, so the total is 69.
TEST_F(PropertyOperationsTest, NameCostCountsUtf8Bytes) {
    // "Über": four letters, five bytes.
    const QString uber = QString(QChar(0x00DC)) + "ber";
    NameChangeOperation operation(*document, layer->id(), uber, "");
    EXPECT_EQ(operation.memoryCost(), 64 + 5);
}

TEST_F(PropertyOperationsTest, OpacityWritesWithoutReportingAnEqualValue) {
    // The layer is still at 1.0 when the record is pushed; without a callback, the stack has the
    // record write the new value.
    document->undoStack().pushAndApply(
        std::make_unique<OpacityChangeOperation>(*document, layer->id(), 1.0f, 0.4f));
    EXPECT_EQ(layer->opacity(), 0.4f);
    document->undo();
    EXPECT_EQ(layer->opacity(), 1.0f);
    document->redo();
    EXPECT_EQ(layer->opacity(), 0.4f);

    // The layer is put at the record's old value by hand, so the undo that follows has nothing to
    // change. The counter starts after this write and does not see it.
    layer->setOpacity(1.0f);
    SignalCounter changes(layer.get(), &Layer::opacityChanged);
    document->undo();
    EXPECT_EQ(layer->opacity(), 1.0f);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(PropertyOperationsTest, ConsecutiveOpacityEditsOfOneNodeMerge) {
    UndoStack& stack = document->undoStack();
    stack.pushAndApply(
        std::make_unique<OpacityChangeOperation>(*document, folder->id(), 1.0f, 0.7f));
    stack.pushAndApply(
        std::make_unique<OpacityChangeOperation>(*document, folder->id(), 0.7f, 0.3f));
    ASSERT_EQ(stack.operations().size(), 1u);
    const auto* merged = dynamic_cast<const OpacityChangeOperation*>(stack.operations()[0].get());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->oldValue(), 1.0f);
    EXPECT_EQ(merged->newValue(), 0.3f);
    EXPECT_EQ(merged->actionName(), "Opacity");
    EXPECT_EQ(folder->opacity(), 0.3f);
    document->undo();
    EXPECT_EQ(folder->opacity(), 1.0f);

    // Another node's change is not merged.
    stack.pushAndApply(
        std::make_unique<OpacityChangeOperation>(*document, folder->id(), 1.0f, 0.5f));
    // The folder's record is the newest on the stack, but it belongs to another id, so this change
    // is kept as a step of its own.
    stack.pushAndApply(
        std::make_unique<OpacityChangeOperation>(*document, layer->id(), 1.0f, 0.2f));
    // The merged record was undone before these pushes and is gone, which leaves one record for
    // the folder and one for the layer.
    EXPECT_EQ(stack.operations().size(), 2u);
}

TEST_F(PropertyOperationsTest, BlendModePushAndApplyWritesTheNewValue) {
    auto operation = std::make_unique<BlendModeChangeOperation>(
        *document, layer->id(), BlendMode::normal, BlendMode::multiply);
    // Taken before the move empties the owner. The callback uses it, so the record must be alive
    // when the stack runs the callback.
    BlendModeChangeOperation* recorded = operation.get();
    document->undoStack().pushAndApply(std::move(operation),
                                       [recorded] { recorded->applyNewValue(); });
    EXPECT_EQ(layer->blendMode(), BlendMode::multiply);
    document->undo();
    EXPECT_EQ(layer->blendMode(), BlendMode::normal);
}

// A batch holds one new value for all its rows and a separate old value for each. Redo makes the
// rows alike, while undo gives each one its own state back.
TEST_F(PropertyOperationsTest, BatchVisibilityWritesOneNewValueAndEachOldOne) {
    auto other = makeLayer("other");
    other->setIsVisible(false);
    document->setRootNodes({LayerNode(background), LayerNode(folder), LayerNode(other)});

    // The drag hid all three; "other" was hidden already before being toggled on by the
    // first row, so its old value differs.
    layer->setIsVisible(false);
    folder->setIsVisible(false);
    // The list pairs ids with old values; the last argument is the new value that all three share.
    BatchVisibilityChangeOperation operation(
        *document, {{layer->id(), true}, {folder->id(), true}, {other->id(), false}}, false);
    EXPECT_EQ(operation.actionName(), "Visibility");
    // Each row adds 24 to the base of 64, so three rows cost 136.
    EXPECT_EQ(operation.memoryCost(), 64 + 3 * 24);

    operation.undo();
    EXPECT_TRUE(layer->isVisible());
    EXPECT_TRUE(folder->isVisible());
    // This row's old value was already false, so undo must leave it hidden while it shows the
    // other two.
    EXPECT_FALSE(other->isVisible());
    operation.redo();
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(folder->isVisible());
    EXPECT_FALSE(other->isVisible());

    // A batch without rows is allowed: it costs the base amount and changes nothing in either
    // direction.
    BatchVisibilityChangeOperation empty(*document, {}, true);
    EXPECT_EQ(empty.memoryCost(), 64);
    const DocumentState before = captureState(*document);
    empty.redo();
    empty.undo();
    EXPECT_EQ(captureState(*document), before);
}

TEST_F(PropertyOperationsTest, RecordsOfARemovedNodeOrAGoneDocumentDoNothing) {
    std::vector<std::unique_ptr<UndoableOperation>> operations;
    operations.push_back(
        std::make_unique<OpacityChangeOperation>(*document, layer->id(), 0.1f, 0.2f));
    operations.push_back(std::make_unique<BlendModeChangeOperation>(
        *document, layer->id(), BlendMode::screen, BlendMode::overlay));
    operations.push_back(std::make_unique<NameChangeOperation>(*document, layer->id(), "x", "y"));
    operations.push_back(
        std::make_unique<VisibilityChangeOperation>(*document, layer->id(), false, false));
    operations.push_back(std::make_unique<LockChangeOperation>(*document, layer->id(), true, true));
    operations.push_back(std::make_unique<BatchVisibilityChangeOperation>(
        *document, std::vector<BatchVisibilityChangeOperation::Change>{{layer->id(), false}},
        false));

    // The test still holds the layer, so a record that kept the layer itself instead of its id
    // could still change it.
    folder->setChildren({});  // the layer is no longer in the tree
    const DocumentState before = captureState(*document);
    for (const auto& operation : operations) {
        operation->redo();
        operation->undo();
    }
    EXPECT_EQ(captureState(*document), before);
    // The layer is outside the tree that was captured, so its values are checked directly.
    EXPECT_EQ(layer->opacity(), 1.0f);
    EXPECT_EQ(layer->name(), "layer");

    // The layer goes back into its folder first, so that the missing document is the only thing
    // stopping the records in the second round.
    folder->setChildren({LayerNode(layer)});
    // The records were given the document by reference, but they may outlive it and have to notice
    // that it has gone.
    document.reset();
    for (const auto& operation : operations) {
        operation->redo();
        operation->undo();
    }
    EXPECT_EQ(layer->opacity(), 1.0f);
    EXPECT_TRUE(layer->isVisible());
}

}  // namespace
}  // namespace velvik
