/*
 * Drives the add, apply and remove commands for layer masks on a small document and checks what
 * each leaves in the layer, the document flags, the posted notifications and the undo stack. The
 * tests share a fixture whose setup builds a new document with one patterned layer, and the
 * table-driven ones run that setup again for each case. A typical test prepares the mask or
 * selection, captures the document state, runs one command, checks the result and then walks undo
 * and redo against the captured state. The last test chains mask commands with canvas size changes
 * and replays the history in both directions.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "commands/ApplyLayerMaskOperation.h"
#include "commands/CanvasSizeCommands.h"
#include "commands/MaskCommands.h"
#include "commands/PixelCommands.h"
#include "engine/Notifications.h"

namespace velvik {
namespace {

using testing::captureState;
using testing::CommandTest;
using testing::DocumentState;
using testing::expectUndoRedoRoundTrip;
using testing::maskValues;
using testing::maskWith;
using testing::patternLayer;
using testing::PostCounter;
using testing::storedBytes;

class MaskCommandsTest : public CommandTest {
protected:
    // The base setup has to come first, because the layer is built with the context and put into
    // the document. The flags are cleared last, so that a true value later in a test comes from
    // the command and not from this preparation.
    void SetUp() override {
        CommandTest::SetUp();
        layer = patternLayer(*document, "Paint", *context, 9);
        document->setRootNodes({LayerNode(background), LayerNode(layer)});
        document->setSelectedNodeID(layer->id());
        document->setIsDirty(false);
        document->setNeedsCompositing(false);
    }

    // Reads the mask the layer holds at the time of the call. The layer must have one, since the
    // pointer is not checked here.
    std::vector<float> layerMask() const {
        return maskValues(*layer->mask()->maskTexture()->texture());
    }
    std::size_t undoCount() const { return document->undoStack().operations().size(); }

    std::shared_ptr<Layer> layer;
};

// ---- add ----

TEST_F(MaskCommandsTest, AddShowsEverythingOrTheSelection) {
    struct Case {
        const char* name;
        // Runs after the setup of its case, because it changes the document which that setup has
        // just made.
        std::function<void()> select;
        std::vector<float> expected;
    };
    const std::vector<float> all(kWidth * kHeight, 1.0f);
    // The canvas is 4 by 3, stored row by row. The rectangle at x 1, y 1, two wide and one high,
    // therefore covers indices 1 * 4 + 1 = 5 and 6. A selection object with nothing selected
    // counts as no selection and gives a mask that shows everything.
    const Case cases[] = {
        {"no selection object", [] {}, all},
        {"an empty selection",
         [&] { document->setSelection(Selection::create(kWidth, kHeight, *context)); }, all},
        {"a rectangle",
         [&] {
             document->setSelection(Selection::create(kWidth, kHeight, *context));
             document->selection()->selectRect(1, 1, 2, 1, 0, *context);
         },
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Gives each case a document without a mask or undo steps. The lambdas reach the document
        // and layer through the fixture, so they see the new objects.
        SetUp();
        c.select();
        // Created after the selection is made, so that only posts from the add are counted.
        PostCounter thumbnails(notifications::thumbnailsDidUpdate);
        const DocumentState before = captureState(*document);

        addLayerMask(*document, layer, *context);
        ASSERT_NE(layer->mask(), nullptr) << c.name;
        EXPECT_EQ(layerMask(), c.expected) << c.name;
        EXPECT_TRUE(layer->mask()->isEnabled());
        EXPECT_FALSE(layer->isMaskSelected());
        EXPECT_TRUE(layer->maskThumbnailImage().has_value());
        EXPECT_FALSE(layer->maskThumbnailDirty());
        EXPECT_EQ(thumbnails.count(), 1);
        EXPECT_TRUE(document->isDirty());
        EXPECT_TRUE(document->needsCompositing());
        EXPECT_EQ(document->undoStack().undoActionName(), "Add Layer Mask");
        // The step is charged two bytes for each mask pixel: 4 * 3 * 2 = 24.
        EXPECT_EQ(document->undoStack().operations().back()->memoryCost(), kWidth * kHeight * 2);
        expectUndoRedoRoundTrip(*document, before);
    }
}

TEST_F(MaskCommandsTest, AddRefusesALayerWithAMaskAndAMaskThatCannotBeMade) {
    // Each armed failure affects one attempt only. The first add fails on the texture, the second
    // on the command buffer, and the third, further down, succeeds.
    context->device->failNextTextureCreation();
    addLayerMask(*document, layer, *context);
    EXPECT_EQ(layer->mask(), nullptr);

    // A fill that cannot run would leave a mask hiding everything.
    context->device->failNextCommandBuffer();
    addLayerMask(*document, layer, *context);
    EXPECT_EQ(layer->mask(), nullptr);
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_FALSE(document->isDirty());

    addLayerMask(*document, layer, *context);
    const LayerMaskPtr mask = layer->mask();
    // A second add must keep the existing mask object, not replace it with a new one, and must
    // record no step.
    addLayerMask(*document, layer, *context);
    EXPECT_EQ(layer->mask(), mask);
    EXPECT_EQ(undoCount(), 1u);
}

TEST_F(MaskCommandsTest, UndoOfAddWithTheMaskSelectedUnselectsIt) {
    addLayerMask(*document, layer, *context);
    const LayerMaskPtr mask = layer->mask();
    // Selected after the add was recorded, so the undo meets a selection that the step itself did
    // not make. It has to clear it, or the layer would have a selected mask that no longer exists.
    layer->setIsMaskSelected(true);
    {
        PostCounter active(notifications::activeLayerChanged);
        PostCounter thumbnails(notifications::thumbnailsDidUpdate);
        document->undo();
        EXPECT_EQ(layer->mask(), nullptr);
        EXPECT_FALSE(layer->isMaskSelected());
        EXPECT_FALSE(layer->maskThumbnailImage().has_value());
        EXPECT_EQ(active.count(), 1);
        EXPECT_EQ(thumbnails.count(), 1);
    }
    // New counters, so that the posts of the undo above do not mix with those of the redo. The
    // redo brings back the same mask object and renews its thumbnail, but does not announce a
    // change of the active layer.
    PostCounter active(notifications::activeLayerChanged);
    PostCounter thumbnails(notifications::thumbnailsDidUpdate);
    document->redo();
    EXPECT_EQ(layer->mask(), mask);
    EXPECT_TRUE(layer->maskThumbnailImage().has_value());
    EXPECT_FALSE(layer->maskThumbnailDirty());
    EXPECT_EQ(active.count(), 0);
    EXPECT_EQ(thumbnails.count(), 1);
}

// ---- apply ----

TEST_F(MaskCommandsTest, ApplyBakesTheMaskInAndUndoGivesItBack) {
    // Only zeros and ones are used, so the expected bytes are exact: a pixel is either kept as it
    // is or cleared, with no rounding.
    const std::vector<float> values = {1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0};
    const LayerMaskPtr mask = maskWith(kWidth, kHeight, values, *context);
    mask->setIsEnabled(false);  // applied all the same
    layer->setMask(mask);
    const std::vector<std::uint8_t> pixels = storedBytes(*layer->texture());
    std::vector<std::uint8_t> expected = pixels;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A hidden pixel loses all four of its bytes, not just one channel. For example, values[1]
        // is 0, so bytes 4 to 7 become 0.
        if (values[i] == 0)
            std::fill_n(expected.begin() + 4 * i, 4, 0);
    }

    const DocumentState before = captureState(*document);
    applyLayerMask(*document, layer, *context);
    EXPECT_EQ(layer->mask(), nullptr);
    EXPECT_EQ(storedBytes(*layer->texture()), expected);
    EXPECT_TRUE(layer->thumbnailDirty());
    EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().count(layer->id()));
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(document->undoStack().undoActionName(), "Apply Layer Mask");

    const auto* operation = dynamic_cast<const ApplyLayerMaskOperation*>(
        document->undoStack().operations().back().get());
    ASSERT_NE(operation, nullptr);
    // The snapshot's size can change until its compression is done. Waiting first makes both sides
    // of the comparison below read the same final size.
    operation->beforeSnapshot()->waitUntilCompressed();
    // The step keeps both the old pixels and the mask, so its cost is the snapshot plus 24 bytes
    // for the mask.
    EXPECT_EQ(operation->memoryCost(),
              operation->beforeSnapshot()->memorySize() + kWidth * kHeight * 2);

    expectUndoRedoRoundTrip(*document, before);
    // The round trip ends with the step undone, so the layer must hold the original mask object
    // and its original pixels again.
    EXPECT_EQ(layer->mask(), mask);
    EXPECT_EQ(storedBytes(*layer->texture()), pixels);
}

TEST_F(MaskCommandsTest, ApplyWithTheMaskSelectedUnselectsItAndUndoLeavesItUnselected) {
    const LayerMaskPtr mask =
        maskWith(kWidth, kHeight, std::vector<float>(kWidth * kHeight, 0.0f), *context);
    layer->setMask(mask);
    layer->setIsMaskSelected(true);
    {
        PostCounter active(notifications::activeLayerChanged);
        applyLayerMask(*document, layer, *context);
        EXPECT_FALSE(layer->isMaskSelected());
        EXPECT_EQ(active.count(), 1);
    }
    document->undo();
    EXPECT_EQ(layer->mask(), mask);
    EXPECT_FALSE(layer->isMaskSelected());

    // Redo bakes the mask into the pixels as they are now.
    testing::writeBytes(*layer->texture(),
                        std::vector<std::uint8_t>(layer->texture()->byteSize(), 200));
    // All bytes are 200 before the redo and the mask hides everything, so the zeros expected below
    // can only come from the redo writing to the texture.
    document->redo();
    EXPECT_EQ(storedBytes(*layer->texture()),
              std::vector<std::uint8_t>(layer->texture()->byteSize(), 0));
}

TEST_F(MaskCommandsTest, ApplyThatCannotRunChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no mask", [] {}},
        {"no texture",
         [&] {
             layer->setMask(maskWith(kWidth, kHeight, std::vector<float>(12, 0.5f), *context));
             layer->setTexture(nullptr);
         }},
        {"no snapshot",
         [&] {
             layer->setMask(maskWith(kWidth, kHeight, std::vector<float>(12, 0.5f), *context));
             // Armed after the mask is made, so that making the mask cannot use up the failure
             // meant for the command.
             context->device->failNextCommandBuffer();
         }},
        // The kernel refuses a mask of another size: taking the mask away would lose what it
        // hides.
        {"a mask of another size",
         [&] { layer->setMask(maskWith(2, 2, std::vector<float>(4, 0.0f), *context)); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        // Captured after the preparation, so the comparison shows only what the command itself
        // did.
        const DocumentState before = captureState(*document);
        applyLayerMask(*document, layer, *context);
        EXPECT_EQ(captureState(*document), before) << c.name;
        EXPECT_EQ(undoCount(), 0u) << c.name;
        EXPECT_FALSE(document->isDirty()) << c.name;
    }
}

// ---- remove ----

TEST_F(MaskCommandsTest, RemoveTakesTheMaskAwayAndUndoBringsTheSameMaskBack) {
    const LayerMaskPtr mask = maskWith(kWidth, kHeight, std::vector<float>(12, 0.25f), *context);
    layer->setMask(mask);
    // Gives the layer a mask thumbnail, so the test can see the removal clear it and the undo
    // restore it.
    layer->setMaskThumbnailImage(QImage(2, 2, QImage::Format_Grayscale8));
    // Removing a mask leaves the layer's pixels alone, so this flag must still be false after the
    // command.
    layer->setThumbnailDirty(false);
    const std::vector<std::uint8_t> pixels = storedBytes(*layer->texture());

    const DocumentState before = captureState(*document);
    removeLayerMask(*document, layer);
    EXPECT_EQ(layer->mask(), nullptr);
    EXPECT_FALSE(layer->maskThumbnailImage().has_value());
    EXPECT_EQ(storedBytes(*layer->texture()), pixels);
    EXPECT_FALSE(layer->thumbnailDirty());
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(document->undoStack().undoActionName(), "Remove Layer Mask");
    EXPECT_EQ(document->undoStack().operations().back()->memoryCost(), kWidth * kHeight * 2);
    expectUndoRedoRoundTrip(*document, before);
    EXPECT_EQ(layer->mask(), mask);
    EXPECT_TRUE(layer->maskThumbnailImage().has_value());

    // The round trip left the mask in place, so this redo takes it away again. The removal that
    // follows then finds no mask and must not record a step.
    document->redo();
    const std::size_t recorded = undoCount();
    removeLayerMask(*document, layer);
    EXPECT_EQ(undoCount(), recorded);
}

// ---- masks renewed by the canvas size ----

// Each step of a canvas size change gives every mask a new object, and the mask records meet
// it in the layer: whatever they take away and bring back must be the mask with the pixels of
// that point of the history, whichever object it is by then. Each case is undone to the
// start, redone to the end and undone again, every state compared with the one recorded.
TEST_F(MaskCommandsTest, MaskStepsBringBackTheMaskTheyTookAwayAfterCanvasSizeSteps) {
    struct Case {
        const char* name;
        bool startsMasked;
        std::vector<std::function<void()>> commands;
    };
    const auto canvasSize = [&] {
        ASSERT_TRUE(resizeCanvas(*document, kWidth + 1, kHeight, -1, -1, *context));
    };
    // A fill of the mask, in place.
    const auto fillMask = [&] {
        // The fill goes to the mask only while the mask is selected. Selecting it records no undo
        // step of its own, which the count check below relies on.
        layer->setIsMaskSelected(true);
        fill(*document, {0, 0, 0, 1}, std::nullopt, *context);
    };
    const auto add = [&] { addLayerMask(*document, layer, *context); };
    const auto apply = [&] { applyLayerMask(*document, layer, *context); };
    const auto remove = [&] { removeLayerMask(*document, layer); };
    const Case cases[] = {
        {"add, fill, canvas size", false, {add, fillMask, canvasSize}},
        {"canvas size, fill, remove", true, {canvasSize, fillMask, remove}},
        {"canvas size, fill, apply", true, {canvasSize, fillMask, apply}},
    };
    // The layer's pixels and its mask's values (none without a mask).
    using State = std::pair<std::vector<std::uint8_t>, std::optional<std::vector<float>>>;
    // Compares pixels and mask values, not pointers, since the mask object may differ between two
    // visits to the same point of the history.
    const auto state = [&] {
        return State{storedBytes(*layer->texture()),
                     layer->mask() ? std::optional(layerMask()) : std::nullopt};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.startsMasked) {
            layer->setMask(
                maskWith(kWidth, kHeight, {1, 0, 1, 0, 0.5f, 1, 1, 0, 1, 1, 0, 0.25f}, *context));
        }
        // Entry 0 is the state before any command and entry n the state after the nth, so three
        // commands give four entries.
        std::vector<State> states = {state()};
        for (const auto& command : c.commands) {
            command();
            states.push_back(state());
        }
        // Each command must have recorded exactly one step. If one had done nothing, the undo
        // steps would no longer line up with the recorded states.
        ASSERT_EQ(undoCount(), c.commands.size());
        // Rounds 0 and 2 undo, round 1 redoes. The second undo checks that the redo left steps
        // that can still be undone correctly.
        for (int round = 0; round < 3; ++round) {
            const bool undoing = round != 1;
            for (std::size_t step = 0; step < c.commands.size(); ++step) {
                ASSERT_TRUE(undoing ? document->undo().ok() : document->redo().ok());
                // With three commands, undoing visits states 2, 1, 0 and redoing visits 1, 2, 3.
                const std::size_t index = undoing ? c.commands.size() - step - 1 : step + 1;
                EXPECT_TRUE(state() == states[index]) << "round " << round << ", state " << index;
            }
        }
    }
}

}  // namespace
}  // namespace velvik
