/*
 * Changes the pixels of small documents through commands and hand-built undo records, then checks
 * that undo and redo bring textures back byte for byte. A command leaves a record on the
 * document's undo stack; the stack drives it, or a test fetches it and calls it directly to look
 * at its snapshots and memory cost. Some records redo by restoring a second snapshot, others by
 * doing the work again, and the tests pin down which. Costs are compared after waiting for
 * compression. Several tests take away what a record depends on, such as its layer, and expect the
 * pixels to stay put.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PixelCommandTestSupport.h"
#include "commands/PixelCommands.h"
#include "commands/PixelOperations.h"

namespace velvik {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::maskValuesOf;

// Width and height differ, so code that mixes up the axes or the row length gives other bytes.
constexpr std::int64_t kImageWidth = 13;
constexpr std::int64_t kImageHeight = 6;

class PixelOperationsTest : public testing::PixelDocumentTest {
protected:
    // Returns the newest record as the requested type, or null if the stack is empty or the record
    // is of another type. The stack keeps ownership, so the pointer is good only while the stack
    // holds the record.
    template <class Operation>
    Operation* lastOperation(const Document& document) {
        const auto& operations = document.undoStack().operations();
        return operations.empty() ? nullptr : dynamic_cast<Operation*>(operations.back().get());
    }
};

// Each command, undone, redone and undone again: the pixels go back and forth exactly, the
// record keeps its name, and the layer's thumbnails are marked on every step.
TEST_F(PixelOperationsTest, EveryCommandUndoesAndRedoesExactly) {
    // onMask makes the layer's mask the target instead of its pixels; withSelection limits the
    // command to a rectangle.
    struct Case {
        const char* name;
        bool onMask;
        bool withSelection;
        std::function<void(Document&, const gpu::GpuContext&)> command;
        const char* actionName;
    };
    const Case cases[] = {
        {"fill layer", false, false,
         [](Document& d, const gpu::GpuContext& c) {
             fill(d, {0.2f, 0.4f, 0.6f, 1}, {}, c);
         },
         "Fill"},
        {"fill selection", false, true,
         [](Document& d, const gpu::GpuContext& c) {
             fill(d, {1, 0.5f, 0, 1}, {}, c);
         },
         "Fill"},
        {"fill mask", true, false,
         [](Document& d, const gpu::GpuContext& c) {
             fill(d, {1, 0, 0, 1}, {}, c);
         },
         "Fill"},
        {"clear mask in selection", true, true,
         [](Document& d, const gpu::GpuContext& c) { clear(d, c); }, "Clear"},
        {"clear layer", false, false, [](Document& d, const gpu::GpuContext& c) { clear(d, c); },
         "Clear"},
        {"invert layer", false, false, [](Document& d, const gpu::GpuContext& c) { invert(d, c); },
         "Invert"},
        {"invert selection", false, true,
         [](Document& d, const gpu::GpuContext& c) { invert(d, c); }, "Invert"},
        {"invert mask", true, true, [](Document& d, const gpu::GpuContext& c) { invert(d, c); },
         "Invert"},
    };
    // Each pairing of mode and command gets a document of its own, so no case starts from pixels
    // or records that another left behind.
    for (ColorMode mode : kAllColorModes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " in mode " << rawValue(mode));
            auto document = makeDocument(kImageWidth, kImageHeight, mode);
            auto layer = layerOf(*document);
            // The mask is added in every case and only selected when it is the target. A command
            // that writes to the wrong one of the two textures then shows up in the captured
            // state. At 0.3 the mask is neither empty nor full, so clearing or inverting it has a
            // visible effect.
            auto mask = addMask(*document, *layer, 0.3f, c.onMask);
            // The numbers are x, y, width and height: columns 2 to 6 of rows 1 to 3, 15 of the 78
            // pixels.
            if (c.withSelection)
                selectRect(*document, 2, 1, 5, 3);
            // Looked up each time: a command may give the layer a new texture.
            const auto target = [&]() -> gpu::Texture& {
                return c.onMask ? *mask->maskTexture()->texture() : *layer->texture();
            };
            // Taken once the mask and the selection are in place, since neither belongs to the
            // step that undo takes back.
            const testing::DocumentState before = testing::captureState(*document);
            const Bytes targetBefore = bytesOf(target());

            c.command(*document, *context);
            // A command that changed nothing would pass the round trip below without proving
            // anything, so the case stops here.
            ASSERT_NE(bytesOf(target()), targetBefore);
            ASSERT_EQ(document->undoStack().undoActionName(), c.actionName);
            const testing::DocumentState after = testing::captureState(*document);

            // Pixels of the layer and its mask, the tree, the selection: all as expected.
            const auto step = [&](UndoStepResult (Document::*move)(),
                                  const testing::DocumentState& expected) {
                // Both marks are cleared first, so that the checks after the move can hold only if
                // this very step set them again.
                document->thumbnailManager().setDirtyLayerIDs({});
                document->setIsDirty(false);
                ((*document).*move)();
                EXPECT_EQ(testing::captureState(*document), expected);
                EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().contains(layer->id()));
                EXPECT_TRUE(document->isDirty());
            };
            step(&Document::undo, before);
            EXPECT_EQ(document->undoStack().redoActionName(), c.actionName);
            step(&Document::redo, after);
            EXPECT_EQ(document->undoStack().undoActionName(), c.actionName);
            // The second undo shows that the redo left the record able to restore the first state
            // once more.
            step(&Document::undo, before);
        }
    }
}

// A fill within a selection keeps its result as a snapshot, but takes it only when the step is
// first undone. Until then the record costs one snapshot, and from then on two.
TEST_F(PixelOperationsTest, SelectionFillCapturesItsResultOnTheFirstUndoOnly) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
    selectRect(*document, 0, 0, 4, 4);
    fill(*document, {0, 1, 0, 1}, {}, *context);
    auto* operation = lastOperation<FillSelectionOperation>(*document);
    ASSERT_NE(operation, nullptr);
    // The size in memory can change while the snapshot is being compressed, so both sides are read
    // after that has finished.
    operation->snapshotBefore()->waitUntilCompressed();
    EXPECT_EQ(operation->memoryCost(), operation->snapshotBefore()->memorySize());

    // Called on the record itself, because the stack has nothing to redo before an undo.
    operation->redo();  // no after-snapshot yet: nothing to restore
    EXPECT_EQ(operation->snapshotAfter(), nullptr);

    // The undo has to read the filled pixels before it puts the old ones back, as they exist
    // nowhere else.
    document->undo();
    const TextureSnapshotPtr captured = operation->snapshotAfter();
    ASSERT_NE(captured, nullptr);
    captured->waitUntilCompressed();
    EXPECT_EQ(operation->memoryCost(),
              operation->snapshotBefore()->memorySize() + captured->memorySize());
    // The second undo finds a snapshot already there and keeps it. The check compares the
    // pointers, so even an equal copy taken anew would fail.
    document->redo();
    document->undo();
    EXPECT_EQ(operation->snapshotAfter(), captured);
}

// With no selection the same command records a whole-layer fill. Its colour is enough to repeat
// it, so no snapshot of the result is kept and the cost stays the same after undo and redo.
TEST_F(PixelOperationsTest, WholeFillCostsItsBeforeSnapshot) {
    auto document = makeDocument(10, 10, ColorMode::rgb8);
    fill(*document, {1, 1, 1, 1}, {}, *context);
    auto* operation = lastOperation<FillLayerOperation>(*document);
    ASSERT_NE(operation, nullptr);
    const TextureSnapshot& snapshot = *operation->snapshotBefore();
    // 10 by 10 pixels at 4 bytes each are 400 bytes.
    EXPECT_EQ(snapshot.uncompressedSize(), 400);
    snapshot.waitUntilCompressed();
    EXPECT_EQ(operation->memoryCost(), snapshot.memorySize());
    document->undo();
    document->redo();
    EXPECT_EQ(operation->memoryCost(), snapshot.memorySize());  // redo fills again
}

// Redo puts the old pixels back and inverts those, so its result does not depend on what the
// texture holds. A channel at 0.2 became 0.8; redo starts from 0.2 again and gives 0.8, where
// inverting the 0.8 would give 0.2.
TEST_F(PixelOperationsTest, InversionRedoStartsFromThePixelsBeforeIt) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb16);
    auto layer = layerOf(*document);
    // Columns 3 to 6 over the full height, 24 of the 78 pixels.
    selectRect(*document, 3, 0, 4, 6);
    invert(*document, *context);
    const Bytes inverted = bytesOf(*layer->texture());
    auto* operation = lastOperation<InvertLayerOperation>(*document);

    // Redo runs twice in a row: still one inversion, not two.
    operation->redo();
    // There is no undo in between, so this call too begins with pixels that are already inverted.
    operation->redo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), inverted);

    // It inverts within the selection as it was at the command, whatever the mask holds now.
    document->undo();
    // The live selection now covers the whole canvas. If the record read it instead of its own
    // copy, the columns outside 3 to 6 would be inverted as well.
    document->selection()->selectRect(0, 0, kImageWidth, kImageHeight, 0, *context);
    document->redo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), inverted);
}

// The record reaches the mask through its layer when it runs, so a mask taken off the layer is out
// of its reach even though this test still holds it.
TEST_F(PixelOperationsTest, MaskFillAfterTheMaskWasRemoved) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    auto mask = addMask(*document, *layer, 0.5f, /*select=*/true);
    fill(*document, {1, 1, 1, 1}, {}, *context);
    // The layer's own pixels are kept for comparison, in case a record without a mask falls back
    // to the layer's texture.
    const Bytes pixels = bytesOf(*layer->texture());
    // Removed directly and without a record, so the fill is still the newest step on the stack.
    layer->setMask(nullptr);

    document->undo();  // nothing to restore into
    // 1.0 is what the fill wrote; a restore would have brought back 0.5.
    for (float value : maskValuesOf(*mask->maskTexture()->texture()))
        ASSERT_EQ(value, 1.0f);
    // Emptied after the undo, so that the mark found below comes from the redo.
    document->thumbnailManager().setDirtyLayerIDs({});
    document->redo();  // fills nothing, but the layer is still marked
    EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().contains(layer->id()));
    EXPECT_TEXTURE_BYTES(*layer->texture(), pixels);
}

// Records find their layer by id when they run: a deleted layer turns undo and redo into
// no-ops.
TEST_F(PixelOperationsTest, RecordsOfADeletedLayerDoNothing) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    selectRect(*document, 1, 1, 3, 3);
    invert(*document, *context);
    fill(*document, {0, 0, 0, 1}, {}, *context);
    // Taken after both commands, so a restore by either record or a repeated inversion would
    // differ from it.
    const Bytes filled = bytesOf(*layer->texture());
    // Replaces the tree with an empty one, again without a record. The local pointer keeps the
    // layer and its texture alive, so the bytes can still be read.
    document->setRootNodes({});
    // The two undos pass over the fill and then the inversion, and the redo takes up the inversion
    // again.
    document->undo();
    document->undo();
    document->redo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), filled);
}

// Records hold their document weakly: once it is closed they do nothing.
TEST_F(PixelOperationsTest, RecordsOfAClosedDocumentDoNothing) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    // Held apart from the document, so that the pixels can be read after the document is gone.
    gpu::TexturePtr texture = layer->texture();
    // Every snapshot made here holds the original pixels, which differ from the green that the
    // texture is given later.
    const auto snapshot = [&] { return TextureSnapshot::create(*texture, std::nullopt, *context); };
    std::vector<std::unique_ptr<UndoableOperation>> records;
    records.push_back(std::make_unique<FillLayerOperation>("Fill", document, layer->id(),
                                                           snapshot(), gpu::Rgba{1, 0, 0, 1},
                                                           ColorMode::rgb8, *context, false, 0.3f));
    // This record gets a snapshot of the result from the start, so its redo has something it could
    // restore.
    records.push_back(std::make_unique<FillSelectionOperation>(
        "Fill", document, layer->id(), snapshot(), snapshot(), *context, false));
    records.push_back(std::make_unique<InvertLayerOperation>(
        "Invert", document, layer->id(), snapshot(), ColorMode::rgb8, nullptr, *context, false));
    records.push_back(std::make_unique<LevelsOperation>("Levels", document, layer->id(), snapshot(),
                                                        nullptr, *context));
    auto move = MoveLayerOperation::create(document, *layer, false, *context);
    // Without a second snapshot the redo would have nothing to restore anyway, and the check would
    // say nothing about the document.
    move->setSnapshotAfter(snapshot());
    records.push_back(std::move(move));
    // Done after all snapshots are taken, so that any restore would overwrite the green and be
    // noticed.
    context->clear(*texture, ColorMode::rgb8, {0, 1, 0, 1});
    const Bytes current = bytesOf(*texture);

    // Drops the test's reference. A record that held the document strongly would keep it alive and
    // change the texture in the loop below.
    document.reset();
    for (const auto& record : records) {
        record->undo();
        record->redo();
        EXPECT_TEXTURE_BYTES(*texture, current);
    }
}

// A move is recorded in three steps: create the record, which snapshots the pixels, then change
// them, then hand over a snapshot of the result before pushing. Creation gives null when there is
// nothing to snapshot or the snapshot fails.
TEST_F(PixelOperationsTest, MoveRecordSnapshotsAtCreationAndRestoresBothWays) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);

    // No mask to move: no record.
    EXPECT_EQ(MoveLayerOperation::create(document, *layer, /*useMask=*/true, *context), nullptr);
    // The snapshot needs a command buffer to read the texture back. When that fails, no record is
    // made, as it could not undo anything. Only the next buffer fails, so the later creation
    // succeeds.
    context->device->failNextCommandBuffer();
    EXPECT_EQ(MoveLayerOperation::create(document, *layer, false, *context), nullptr);
    // A layer without a texture has no pixels to record.
    auto bare = std::make_shared<Layer>(QUuid::createUuid(), "Bare");
    EXPECT_EQ(MoveLayerOperation::create(document, *bare, false, *context), nullptr);

    auto operation = MoveLayerOperation::create(document, *layer, false, *context);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->actionName(), "Move");
    EXPECT_EQ(operation->targetTexture(), layer->texture());
    const Bytes before = bytesOf(*layer->texture());
    context->clear(*layer->texture(), ColorMode::rgb8, {0, 0, 1, 1});  // the "move"
    const Bytes after = bytesOf(*layer->texture());
    operation->setActionName("Rotate");
    // Taken after the pixels have changed; these are the bytes that redo puts back.
    operation->setSnapshotAfter(TextureSnapshot::create(*layer->texture(), std::nullopt, *context));
    // The stack owns the record from here on, and the local pointer is empty.
    document->undoStack().push(std::move(operation));

    EXPECT_EQ(document->undoStack().undoActionName(), "Rotate");
    document->undo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), before);
    document->redo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), after);
    document->undo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), before);

    // Undo after the layer was deleted does nothing.
    document->redo();
    // The texture holds the moved pixels at this point, so an undo that still found the layer
    // would visibly bring the old ones back.
    document->setRootNodes({});
    document->undo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), after);
}

// With useMask the record works on the mask's texture. A result that was never handed over makes
// redo do nothing, but undo needs only the snapshot from creation.
TEST_F(PixelOperationsTest, MoveRecordWithoutAfterSnapshotRedoesNothing) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::grayscale8);
    auto layer = layerOf(*document);
    auto mask = addMask(*document, *layer, 0.25f, /*select=*/true);
    auto operation = MoveLayerOperation::create(document, *layer, /*useMask=*/true, *context);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->targetTexture(), mask->maskTexture()->texture());
    // Stands for the move: the mask goes from 0.25 to 1.
    context->fillMask(*mask->maskTexture()->texture(), 1.0f);
    operation->redo();
    for (float value : maskValuesOf(*mask->maskTexture()->texture()))
        ASSERT_EQ(value, 1.0f);
    // The value 0.25 has an exact binary form, so the restored mask can be compared without a
    // tolerance.
    operation->undo();
    for (float value : maskValuesOf(*mask->maskTexture()->texture()))
        ASSERT_EQ(value, 0.25f);
}

// This record is made after the adjustment and is given the earlier snapshot. It reads the result
// from the texture on the first undo, so the texture must still hold the adjusted pixels then.
TEST_F(PixelOperationsTest, LevelsRecordCapturesTheAdjustedPixelsOnFirstUndo) {
    auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    const Bytes before = bytesOf(*layer->texture());
    // As the Levels window does: snapshot when it opens, adjust, push on OK.
    auto snapshotBefore = TextureSnapshot::create(*layer->texture(), std::nullopt, *context);
    // Any change of pixels will do here, as the record restores snapshots and does not repeat the
    // adjustment.
    context->invertColors(*layer->texture(), ColorMode::rgb8, nullptr);
    auto levels = std::make_unique<LevelsOperation>("Levels", document, layer->id(),
                                                    std::move(snapshotBefore), nullptr, *context);
    // Taken before the move, since the stack owns the record afterwards.
    LevelsOperation* operation = levels.get();
    document->undoStack().push(std::move(levels));
    const Bytes adjusted = bytesOf(*layer->texture());
    EXPECT_EQ(operation->snapshotAfter(), nullptr);

    document->undo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), before);
    // The redo below proves that this snapshot was taken before the old pixels were written;
    // otherwise it would bring those back.
    ASSERT_NE(operation->snapshotAfter(), nullptr);
    operation->snapshotBefore()->waitUntilCompressed();
    operation->snapshotAfter()->waitUntilCompressed();
    EXPECT_EQ(operation->memoryCost(),
              operation->snapshotBefore()->memorySize() + operation->snapshotAfter()->memorySize());
    document->redo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), adjusted);
    document->undo();
    EXPECT_TEXTURE_BYTES(*layer->texture(), before);
}

// A snapshot that no longer decodes is refused: the texture stays as it is, and an inversion
// is not applied on top of pixels that were not put back.
TEST_F(PixelOperationsTest, UndecodableSnapshotsLeaveTheTextureAlone) {
    // Both kinds of record need the first snapshot to undo. Only the inversion also needs it to
    // redo, so only that one is redone; a fill can repeat its colour without it.
    for (bool invertCommand : {true, false}) {
        auto document = makeDocument(kImageWidth, kImageHeight, ColorMode::rgb8);
        auto layer = layerOf(*document);
        if (invertCommand)
            invert(*document, *context);
        else
            fill(*document, {1, 0, 1, 1}, {}, *context);
        const Bytes changed = bytesOf(*layer->texture());
        // The cast to the common base reaches the first snapshot of either kind of record.
        auto* operation = lastOperation<PixelOperation>(*document);
        TextureSnapshotTestAccess::corrupt(*operation->snapshotBefore());

        document->thumbnailManager().setDirtyLayerIDs({});
        document->undo();
        EXPECT_TEXTURE_BYTES(*layer->texture(), changed);
        // A refused restore changes no pixels, so the layer's thumbnail is still right and is not
        // marked.
        EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().empty());
        if (invertCommand) {
            // Inverting the changed pixels in place would give back the original ones, so the redo
            // has to stop when the restore is refused.
            document->redo();
            EXPECT_TEXTURE_BYTES(*layer->texture(), changed);
        }
    }
}

}  // namespace
}  // namespace velvik
