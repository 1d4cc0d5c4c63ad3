/*
 * Resizes the canvas of small patterned documents and checks where old pixels land, what undo and
 * redo bring back, and what remains when a size is refused or a texture or command buffer fails.
 * The pixel checks record a CanvasState, run a command, undo or redo, then compare a second
 * CanvasState with the first. A state copies the pixel bytes, so it still holds the old image
 * after the document has replaced its textures. samePixels accepts new objects with equal content,
 * while untouched also demands the same objects, which is how refusals and failures are shown to
 * change nothing.
 */
#include <gtest/gtest.h>

#include "ResizeCommandsTestSupport.h"
#include "commands/CanvasSizeCommands.h"
#include "commands/CanvasSizeOperation.h"
#include "commands/CropOperation.h"

namespace velvik {
namespace {

using testing::resize::consistent;
using testing::resize::CanvasState;
using testing::resize::failEachTextureCreation;
using testing::resize::hasEmptySelection;
using testing::resize::makePatternDocument;
using testing::resize::ResizeCommandsTest;
using testing::resize::samePixels;
using testing::resize::TextureState;
using testing::resize::untouched;

class CanvasSizeTest : public ResizeCommandsTest {};

// Where old pixel p of one axis lands: p + offset.
struct Axis {
    std::int64_t oldSize;
    std::int64_t newSize;
    // -1 keeps the left or top edge, 1 the right or bottom edge, and other values centre the old
    // image.
    std::int64_t anchor;
    // 0 for anchor -1 and newSize - oldSize for anchor 1. Otherwise it is half the difference,
    // rounded toward zero: 5 to 8 gives 3 / 2 = 1, and 5 to 2 gives -3 / 2 = -1, not -2.
    std::int64_t offset;  // expected
};

// Every pixel of the resized texture: the old pixel it came from, or fill where none did.
void expectPlaced(const TextureState& placed, const TextureState& old, Axis h, Axis v,
                  const std::vector<std::uint8_t>& fill, const char* what) {
    // The fill is exactly one pixel in the texture's format, so its length doubles as the pixel
    // size: 4 bytes for the rgb8 layers, 2 for the half-float masks.
    const std::size_t pixel = fill.size();
    // The sizes have to match before the loops index the bytes by h.newSize and v.newSize. A fatal
    // failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(placed.width, h.newSize) << what;
    ASSERT_EQ(placed.height, v.newSize) << what;
    for (std::int64_t y = 0; y < v.newSize; ++y) {
        for (std::int64_t x = 0; x < h.newSize; ++x) {
            // Maps backwards from new to old. With 5 to 8 and offset 3, x = 2 gives ox = -1 and
            // expects fill, x = 3 gives old pixel 0, and x = 7 gives old pixel 4.
            const std::int64_t ox = x - h.offset;
            const std::int64_t oy = y - v.offset;
            const bool inside = ox >= 0 && ox < h.oldSize && oy >= 0 && oy < v.oldSize;
            const auto at =
                placed.bytes.begin() + static_cast<std::ptrdiff_t>((y * h.newSize + x) * pixel);
            const std::vector<std::uint8_t> got(at, at + static_cast<std::ptrdiff_t>(pixel));
            std::vector<std::uint8_t> expected = fill;
            if (inside) {
                const auto from =
                    old.bytes.begin() + static_cast<std::ptrdiff_t>((oy * h.oldSize + ox) * pixel);
                expected.assign(from, from + static_cast<std::ptrdiff_t>(pixel));
            }
            ASSERT_EQ(got, expected) << what << " at " << x << "," << y;
        }
    }
}

TEST_F(CanvasSizeTest, PlacesTheOldImageByItsAnchors) {
    // Growing and shrinking, by odd and even amounts, for each anchor; each row pairs a
    // horizontal and a vertical case, so both axes follow their own rule in one command.
    const std::pair<Axis, Axis> cases[] = {
        {{5, 8, -1, 0}, {4, 4, -1, 0}},  // wider, left edge kept
        {{5, 8, 1, 3}, {4, 2, 1, -2}},   // right and bottom edges kept
        {{5, 8, 0, 1}, {4, 7, 0, 1}},    // odd growth centred: 1 before, 2 after
        {{5, 2, 0, -1}, {4, 1, 0, -1}},  // odd shrink centred: 1 cut before, 2 after
        {{5, 4, 0, 0}, {4, 3, 0, 0}},    // one less, centred: only the last cut
        {{5, 9, 0, 2}, {4, 2, -1, 0}},   // even growth centred; lower, top kept
        {{5, 3, 1, -2}, {4, 6, 1, 2}},   // narrower keeping the right, taller keeping the bottom
        {{5, 7, 7, 1}, {4, 6, -7, 1}},   // anchors other than -1 and +1 centre
    };
    // Area the old image does not cover becomes transparent in layers but 1.0 in masks, so the two
    // need separate fills.
    const std::vector<std::uint8_t> transparent(4, 0);
    std::vector<std::uint8_t> one(2);
    const std::uint16_t oneHalf = gpu::floatToHalf(1.0f);
    std::memcpy(one.data(), &oneHalf, 2);

    for (const auto& [h, v] : cases) {
        const std::string what = std::to_string(h.newSize) + "x" + std::to_string(v.newSize) +
                                 " anchors " + std::to_string(h.anchor) + "," +
                                 std::to_string(v.anchor);
        auto document = makePatternDocument(h.oldSize, v.oldSize, ColorMode::rgb8, *context_);
        // Starts from a full selection so that the later check means something: hasEmptySelection
        // fails if the full flag survives or if the selection keeps the old canvas size.
        document->setSelection(Selection::create(h.oldSize, v.oldSize, *context_));
        document->selection()->selectAll(*context_);
        const CanvasState before = CanvasState::of(*document);

        ASSERT_TRUE(resizeCanvas(*document, h.newSize, v.newSize, h.anchor, v.anchor, *context_))
            << what;
        EXPECT_TRUE(consistent(*document)) << what;
        EXPECT_TRUE(hasEmptySelection(*document)) << what;
        EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Canvas Size");
        EXPECT_TRUE(document->isDirty());
        const CanvasState after = CanvasState::of(*document);
        for (std::size_t i = 0; i < after.layers.size(); ++i) {
            const testing::resize::LayerState& old = before.layers[i];
            const testing::resize::LayerState& placed = after.layers[i];
            // The folder's "Empty" layer has no texture and "Top" has no mask. Both sides must
            // agree on this before the optionals are dereferenced.
            ASSERT_EQ(placed.texture.has_value(), old.texture.has_value());
            if (old.texture)
                expectPlaced(*placed.texture, *old.texture, h, v, transparent, what.c_str());
            ASSERT_EQ(placed.mask.has_value(), old.mask.has_value());
            if (old.mask) {
                expectPlaced(*placed.mask, *old.mask, h, v, one, what.c_str());
                EXPECT_EQ(placed.maskEnabled, old.maskEnabled);
                // The resized mask carries a new ID. samePixels does not compare mask IDs, so this
                // is checked here.
                EXPECT_NE(placed.maskID, old.maskID);
            }
        }

        // Undo brings back every pixel, those the resize cut away included; the full selection
        // does not come back.
        document->undo();
        // samePixels leaves the selection out of its comparison, hence the separate check after
        // it.
        EXPECT_TRUE(samePixels(CanvasState::of(*document), before)) << what;
        EXPECT_TRUE(hasEmptySelection(*document)) << what;
        document->redo();
        EXPECT_TRUE(samePixels(CanvasState::of(*document), after)) << what;
        document->undo();
        EXPECT_TRUE(samePixels(CanvasState::of(*document), before)) << what;
        EXPECT_TRUE(consistent(*document)) << what;
    }
}

TEST_F(CanvasSizeTest, RefusesTheSameSizeAndSizesOutOfRange) {
    // The first row is the document's current size. The last pairs the extreme values, where even
    // subtracting the old width from INT64_MIN would overflow, so the range has to be checked
    // before such arithmetic.
    const std::int64_t sizes[][2] = {
        {5, 4}, {0, 4}, {5, 0}, {-3, 4}, {16385, 4}, {5, 16385}, {INT64_MIN, INT64_MAX},
    };
    auto document = makePatternDocument(5, 4, ColorMode::grayscale16, *context_);
    const CanvasState before = CanvasState::of(*document);
    for (const auto& size : sizes) {
        EXPECT_FALSE(resizeCanvas(*document, size[0], size[1], 0, 0, *context_))
            << size[0] << "x" << size[1];
        EXPECT_FALSE(
            resizeImage(*document, size[0], size[1], gpu::ResampleMethod::bicubic, *context_))
            << size[0] << "x" << size[1];
    }
    // One check after the loop is enough for both commands, because they all ran on this one
    // document and an accepted resize would have left an operation on the undo stack.
    EXPECT_TRUE(untouched(CanvasState::of(*document), before));
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_FALSE(document->isDirty());
}

// Fails each texture the resize, its undo and its redo make in turn: every failure leaves
// the document as it was, never with layers of two sizes.
TEST_F(CanvasSizeTest, FailureAtAnyTextureLeavesTheDocumentUnchanged) {
    auto document = makePatternDocument(6, 5, ColorMode::grayscale8, *context_);
    document->setSelection(Selection::create(6, 5, *context_));
    const CanvasState original = CanvasState::of(*document);
    // Each failed attempt must leave the original state, so the next k starts from the same
    // document without rebuilding it.
    const std::int64_t failures = failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        QString message;
        if (resizeCanvas(*document, 9, 3, 0, 1, *context_, &message))
            return true;
        EXPECT_EQ(message.isEmpty(), false) << k;
        EXPECT_TRUE(untouched(CanvasState::of(*document), original)) << k;
        EXPECT_TRUE(document->undoStack().operations().empty()) << k;
        EXPECT_FALSE(document->isDirty()) << k;
        return false;
    });
    // Shows that at least one injected failure really made the resize fail; otherwise the checks
    // inside the lambda would not have run.
    EXPECT_GT(failures, 0);
    // The last texture is the new selection's: without it the resize stands.
    EXPECT_EQ(document->selection(), nullptr);
    EXPECT_TRUE(consistent(*document));
    // Recorded with a null selection. The later comparisons use samePixels, so a selection made by
    // a redo does not matter to them.
    const CanvasState resized = CanvasState::of(*document);

    failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        const CanvasState current = CanvasState::of(*document);
        document->undo();
        // Only a complete undo ends the loop. Width 6 without a selection means the pixels came
        // back but the selection's texture failed, so that k still counts as a failure.
        if (document->canvasWidth() == 6 && document->selection())
            return true;
        if (document->canvasWidth() == 9) {
            EXPECT_TRUE(untouched(CanvasState::of(*document), current)) << k;
        }
        EXPECT_TRUE(consistent(*document)) << k;
        // Disarmed first so that no injected failure reaches the redo, which has to bring back the
        // 9 x 3 state for the next k, whether the undo stopped at width 9 or reached width 6.
        context_->device->failNextTextureCreation(-1);
        document->redo();
        EXPECT_TRUE(samePixels(CanvasState::of(*document), resized)) << k;
        return false;
    });
    EXPECT_TRUE(samePixels(CanvasState::of(*document), original));

    // And redo, from the undone state.
    failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        const CanvasState current = CanvasState::of(*document);
        document->redo();
        // Mirrors the undo loop: the redo counts as complete only with the new width and a
        // selection.
        if (document->canvasWidth() == 9 && document->selection())
            return true;
        if (document->canvasWidth() == 6) {
            EXPECT_TRUE(untouched(CanvasState::of(*document), current)) << k;
        }
        EXPECT_TRUE(consistent(*document)) << k;
        context_->device->failNextTextureCreation(-1);
        document->undo();
        return false;
    });
    EXPECT_TRUE(samePixels(CanvasState::of(*document), resized));
}

TEST_F(CanvasSizeTest, FailedReadBackChangesNothing) {
    auto document = makePatternDocument(4, 4, ColorMode::rgb16, *context_);
    const CanvasState before = CanvasState::of(*document);
    // Armed after the document is built, so the failure hits the resize and not the setup.
    context_->device->failNextCommandBuffer();
    EXPECT_FALSE(resizeCanvas(*document, 6, 2, -1, -1, *context_));
    EXPECT_TRUE(untouched(CanvasState::of(*document), before));
}

TEST_F(CanvasSizeTest, MemoryCostIsWhatTheSnapshotsHold) {
    auto document = makePatternDocument(6, 4, ColorMode::rgb8, *context_);
    ASSERT_TRUE(resizeCanvas(*document, 8, 8, 0, 0, *context_));
    const auto& operation =
        dynamic_cast<const CanvasSizeOperation&>(*document->undoStack().operations().back());
    // Held by reference because the undo below fills the record's after lists, which are then read
    // through it.
    const CanvasChangeRecord& record = operation.record();
    // Three of the four layers have a texture and two have a mask; "Empty" contributes no
    // snapshot.
    EXPECT_EQ(record.beforeSnapshots.size(), 3u);
    EXPECT_EQ(record.beforeMaskSnapshots.size(), 2u);
    // The after side is the document itself until the first undo captures it.
    EXPECT_TRUE(record.afterSnapshots.empty() && record.afterMaskSnapshots.empty());
    ASSERT_TRUE(document->undo());
    std::int64_t uncompressed = 0;
    std::int64_t compressed = 0;
    for (const LayerSnapshotList* list :
         {&record.beforeSnapshots, &record.afterSnapshots, &record.beforeMaskSnapshots,
          &record.afterMaskSnapshots}) {
        for (const LayerSnapshot& entry : *list) {
            uncompressed += entry.snapshot->uncompressedSize();
            // memorySize() is read only once compression has finished, and the loop finishes it
            // for each snapshot before memoryCost() is compared with the sum.
            entry.snapshot->waitUntilCompressed();
            compressed += entry.snapshot->memorySize();
        }
    }
    // Both sides count, 6 x 4 = 24 and 8 x 8 = 64 pixels: three layers at 4 bytes give 1056, two
    // masks at 2 bytes give 352, 1408 in total.
    EXPECT_EQ(uncompressed, 3 * (6 * 4 + 8 * 8) * 4 + 2 * (6 * 4 + 8 * 8) * 2);
    EXPECT_EQ(operation.memoryCost(), compressed);
}

TEST_F(CanvasSizeTest, OperationsOfAClosedDocumentDoNothing) {
    auto document = makePatternDocument(3, 2, ColorMode::rgb8, *context_);
    ASSERT_TRUE(resizeCanvas(*document, 4, 4, 0, 0, *context_));
    // Copied by value, since the operation it comes from belongs to the document's undo stack and
    // the record is needed apart from it.
    const CanvasChangeRecord record =
        dynamic_cast<const CanvasSizeOperation&>(*document->undoStack().operations().back())
            .record();
    std::unique_ptr<UndoableOperation> operations[] = {
        std::make_unique<CanvasSizeOperation>(document, record, *context_),
        std::make_unique<CropOperation>("Trim", document, record, *context_)};
    // Releases the test's reference before the operations run. The loop has no expectations of its
    // own: undo() and redo() must simply return with the document closed.
    document.reset();
    for (const auto& operation : operations) {
        operation->undo();
        operation->redo();
    }
    // The names must still be available without the document; the crop operation reports the one
    // it was given.
    EXPECT_EQ(operations[0]->actionName(), "Canvas Size");
    EXPECT_EQ(operations[1]->actionName(), "Trim");
}

}  // namespace
}  // namespace velvik
