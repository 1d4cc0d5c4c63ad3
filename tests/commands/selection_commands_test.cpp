/*
 * Runs the selection commands and the record behind them on tiny canvases, comparing mask values
 * and flags. A command makes sure there is a selection, has the record snapshot its mask and
 * flags, changes it, then lets the record capture the result, so both undo and redo restore stored
 * states. A command that finds nothing to do leaves the document and the stack alone. The last
 * tests use the record without a command, to check its cost and to show that storing only the rows
 * in use restores the same bytes as storing the whole mask.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "CommandTestSupport.h"
#include "commands/SelectionChangeOperation.h"
#include "commands/SelectionCommands.h"

namespace velvik {
namespace {

using testing::captureState;
using testing::CommandTest;
using testing::DocumentState;
using testing::expectUndoRedoRoundTrip;
using testing::maskValues;
using testing::maskWith;
using testing::writeBytes;
using Flags = Selection::Flags;

// The flags follow the command and not the mask's contents. Select All gives kFull and Deselect
// kNone, while a selection made from pixels gives kPartial even if every pixel turns out
// transparent and nothing is selected.
constexpr Flags kNone{false, false};
constexpr Flags kPartial{true, false};
constexpr Flags kFull{true, true};

// The canvas is 4 pixels wide and 3 high, so masks are written as 12 values, row by row. The
// document starts without a selection.
class SelectionCommandsTest : public CommandTest {
protected:
    // Clearing the flags lets the tests see whether a command raises them. Tests with a table of
    // cases call this again to give each case a new document.
    void SetUp() override {
        CommandTest::SetUp();
        document->setIsDirty(false);
        document->setNeedsCompositing(false);
    }

    // A selection of the middle two pixels of the second row.
    void selectMiddle() {
        // In the 12 values of the mask these two pixels are entries 5 and 6. Nothing is pushed
        // here, so the undo stack stays as it was.
        document->setSelection(Selection::create(kWidth, kHeight, *context));
        ASSERT_TRUE(document->selection()->selectRect(1, 1, 2, 1, 0, *context));
    }

    // Goes through the document on each call, so it reads the selection that is current then.
    // There must be one.
    std::vector<float> selectionMask() const {
        return maskValues(*document->selection()->maskTexture()->texture());
    }
    std::size_t undoCount() const { return document->undoStack().operations().size(); }

    // RGBA8 pixels whose channel 0 (red) and 3 (alpha) are 255 where on[i], else 0.
    static std::vector<std::uint8_t> redWhere(const std::vector<float>& on) {
        // An input of {1, 0} gives the bytes 255, 40, 0, 255 and then 0, 0, 0, 0. Red and alpha
        // carry the same pattern, so selecting by channel 0 and by transparency must give the same
        // mask.
        std::vector<std::uint8_t> bytes(on.size() * 4, 0);
        for (std::size_t i = 0; i < on.size(); ++i) {
            bytes[4 * i + 1] = 40;  // green in every pixel, never selected by channel 0
            bytes[4 * i + 3] = 255;
            if (on[i] != 0) {
                bytes[4 * i] = 255;
            } else {
                bytes[4 * i + 1] = 0;
                bytes[4 * i + 3] = 0;
            }
        }
        return bytes;
    }
};

// The rows are 1001, 0111 and 0010. A mirrored or turned copy would differ, so a mask read in the
// wrong direction is noticed.
const std::vector<float> kPattern = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0};

TEST_F(SelectionCommandsTest, EachCommandChangesTheSelectionAsOneUndoableStep) {
    struct Case {
        const char* name;
        const char* actionName;
        std::function<void()> run;
        std::vector<float> expectedMask;
        Flags expectedFlags;
    };
    const std::vector<float> all(kWidth * kHeight, 1.0f);
    const std::vector<float> none(kWidth * kHeight, 0.0f);
    // Each case starts from the middle two pixels, so inverting must clear entries 5 and 6 and set
    // the other ten. The last three cases replace the old selection with the pattern and do not
    // add to it.
    const Case cases[] = {
        {"select all", "Select All", [&] { selectAll(*document, *context); }, all, kFull},
        {"deselect", "Deselect", [&] { deselect(*document, *context); }, none, kNone},
        {"invert",
         "Invert Selection",
         [&] { invertSelection(*document, *context); },
         {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1},
         kPartial},
        {"layer transparency", "Select Layer Transparency",
         [&] { selectLayerTransparency(*document, *background, *context); }, kPattern, kPartial},
        {"channel", "Select Channel", [&] { selectChannel(*document, 0, *context); }, kPattern,
         kPartial},
        {"mask", "Select Mask",
         [&] { selectMask(*document, *maskWith(kWidth, kHeight, kPattern, *context), *context); },
         kPattern, kPartial},
    };
    for (const Case& c : cases) {
        // The commands capture the fixture and not its present document, so they act on the one
        // that this call creates.
        SetUp();
        selectMiddle();
        // Layer transparency is read from the layer's own texture and a channel from the
        // composite, so both get the pattern.
        writeBytes(*background->texture(), redWhere(kPattern));
        writeBytes(*document->compositedTexture(), redWhere(kPattern));
        // Taken after the pixels and the starting selection are set, since undo has to lead back
        // to exactly this point.
        const DocumentState before = captureState(*document);
        c.run();
        EXPECT_EQ(selectionMask(), c.expectedMask) << c.name;
        EXPECT_EQ(document->selection()->flags(), c.expectedFlags) << c.name;
        EXPECT_EQ(document->undoStack().undoActionName(), c.actionName);
        // Selection changes leave the document's flags alone.
        EXPECT_FALSE(document->isDirty()) << c.name;
        EXPECT_FALSE(document->needsCompositing()) << c.name;
        expectUndoRedoRoundTrip(*document, before);
    }
}

// Here no selection exists beforehand. Deselect and Invert Selection are not in the table, because
// they do nothing in that situation.
TEST_F(SelectionCommandsTest, CommandsThatNeedASelectionCreateOne) {
    struct Case {
        const char* name;
        std::function<void()> run;
        Flags expected;
    };
    const Case cases[] = {
        {"select all", [&] { selectAll(*document, *context); }, kFull},
        // A wholly transparent layer still gives a selection (of nothing).
        {"transparent layer",
         [&] {
             // The vector starts out as zeros, so alpha is 0 in every pixel.
             writeBytes(*background->texture(), std::vector<std::uint8_t>(kWidth * kHeight * 4));
             selectLayerTransparency(*document, *background, *context);
         },
         kPartial},
        {"channel", [&] { selectChannel(*document, 1, *context); }, kPartial},
        {"mask",
         [&] { selectMask(*document, *maskWith(kWidth, kHeight, kPattern, *context), *context); },
         kPartial},
    };
    for (const Case& c : cases) {
        SetUp();
        c.run();
        ASSERT_NE(document->selection(), nullptr) << c.name;
        EXPECT_EQ(document->selection()->flags(), c.expected) << c.name;
        const DocumentState after = captureState(*document);

        // Undo leaves the new selection object, empty.
        document->undo();
        ASSERT_NE(document->selection(), nullptr) << c.name;
        EXPECT_EQ(document->selection()->flags(), kNone) << c.name;
        // The record can hold a mask only once a selection exists, so creating that object comes
        // before the recorded step. Undo therefore goes back to an empty mask and not to a
        // document without a selection.
        EXPECT_EQ(selectionMask(), std::vector<float>(kWidth * kHeight, 0.0f)) << c.name;
        document->redo();
        EXPECT_EQ(captureState(*document), after) << c.name;
    }
}

TEST_F(SelectionCommandsTest, CommandsWithNothingToDoRecordNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> run;
    };
    const auto noop = [] {};
    // Each prepare step brings about one reason to stop: no selection, an empty one, a missing
    // texture, an invalid channel or a size that does not match.
    const Case cases[] = {
        {"deselect without a selection", noop, [&] { deselect(*document, *context); }},
        {"deselect with nothing selected",
         [&] { document->setSelection(Selection::create(kWidth, kHeight, *context)); },
         [&] { deselect(*document, *context); }},
        {"invert without a selection", noop, [&] { invertSelection(*document, *context); }},
        {"select all without a mask", [&] { context->device->failNextTextureCreation(); },
         [&] { selectAll(*document, *context); }},
        {"transparency of a layer without texture", noop,
         [&] { selectLayerTransparency(*document, *testing::makeLayer("empty"), *context); }},
        {"channel without a composite", [&] { document->setCompositedTexture(nullptr); },
         [&] { selectChannel(*document, 0, *context); }},
        {"a negative channel", [&] { selectMiddle(); },
         [&] { selectChannel(*document, -1, *context); }},
        {"a layer of another size",
         [&] {
             // A selection exists here, so the only thing in the way is the layer's 2 by 2
             // texture, which does not fit the 4 by 3 canvas.
             selectMiddle();
             background->setTexture(
                 context->device->makeTexture({gpu::PixelFormat::RGBA8Unorm, 2, 2}));
         },
         [&] { selectLayerTransparency(*document, *background, *context); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        // Captured after the preparation, so a selection made there does not count as a change. A
        // failure armed there must still be pending when the command runs, so capturing must not
        // create a texture.
        const DocumentState before = captureState(*document);
        c.run();
        EXPECT_EQ(captureState(*document), before) << c.name;
        EXPECT_EQ(undoCount(), 0u) << c.name;
    }

    // After Select All, Invert Selection selects nothing.
    selectAll(*document, *context);
    invertSelection(*document, *context);
    // Inverting a full selection gives kNone, whereas inverting a partial one gives kPartial.
    EXPECT_EQ(document->selection()->flags(), kNone);
    EXPECT_EQ(selectionMask(), std::vector<float>(kWidth * kHeight, 0.0f));
}

// Unlike a layer of another size, a mask of another size does not stop the command. The mask keeps
// its ones, the flags go from kFull to kPartial, and the step is recorded so that undo can bring
// kFull back.
TEST_F(SelectionCommandsTest, SelectMaskOfAnotherSizeCopiesNothingButSetsTheFlags) {
    selectAll(*document, *context);
    const std::vector<float> mask = selectionMask();
    // Select All has already recorded a step, so the check below looks for one more and not for a
    // fixed number.
    const std::size_t recorded = undoCount();
    selectMask(*document, *maskWith(2, 2, {1, 1, 1, 1}, *context), *context);
    EXPECT_EQ(selectionMask(), mask);
    EXPECT_EQ(document->selection()->flags(), kPartial);
    ASSERT_EQ(undoCount(), recorded + 1);
    EXPECT_EQ(document->undoStack().undoActionName(), "Select Mask");
    document->undo();
    EXPECT_EQ(document->selection()->flags(), kFull);
}

// Losing the undo step is accepted, but the user's command still takes effect.
TEST_F(SelectionCommandsTest, ASnapshotThatFailsLetsTheChangeHappenUnrecorded) {
    selectMiddle();
    // The snapshot is taken before the mask is changed, so it is the snapshot that meets the
    // failure and not Select All itself.
    context->device->failNextCommandBuffer();  // the before-snapshot's read-back
    selectAll(*document, *context);
    EXPECT_EQ(document->selection()->flags(), kFull);
    EXPECT_EQ(undoCount(), 0u);
}

// ---- the operation on its own ----

TEST_F(SelectionCommandsTest, OperationRecordsBothStatesAndCostsItsSnapshots) {
    // Without a selection there is no mask to snapshot, so no record is made.
    EXPECT_EQ(SelectionChangeOperation::create("Select All", *document, *context), nullptr);

    selectMiddle();
    auto operation = SelectionChangeOperation::create("Select All", *document, *context);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->actionName(), "Select All");
    EXPECT_EQ(operation->flagsBefore(), kPartial);
    // The change falls between creating the record and captureAfter. The record does not make it
    // and only stores the state on either side.
    document->selection()->selectAll(*context);

    // Without captureAfter, redo has nothing to put back.
    operation->redo();
    EXPECT_EQ(document->selection()->flags(), kFull);
    EXPECT_EQ(operation->memoryCost(), operation->snapshotBefore()->memorySize());

    // Reads the mask and flags as they are now, so it has to come after the change. From here on
    // the record pays for two snapshots.
    operation->captureAfter();
    EXPECT_EQ(operation->flagsAfter(), kFull);
    operation->snapshotBefore()->waitUntilCompressed();
    operation->snapshotAfter()->waitUntilCompressed();
    EXPECT_EQ(operation->memoryCost(),
              operation->snapshotBefore()->memorySize() + operation->snapshotAfter()->memorySize());

    operation->undo();
    // Entries 5 and 6 are the two middle pixels that were selected when the record was created.
    EXPECT_EQ(selectionMask(), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(document->selection()->flags(), kPartial);
    operation->redo();
    EXPECT_EQ(selectionMask(), std::vector<float>(kWidth * kHeight, 1.0f));
    EXPECT_EQ(document->selection()->flags(), kFull);

    // A document that is gone: nothing to do.
    document.reset();
    operation->undo();
    operation->redo();
    // Capturing must cope with a missing document as well, just like undo and redo.
    operation->captureAfter();
}

TEST_F(SelectionCommandsTest, UncompressedCostIsTwoBytesPerPixelPerSnapshot) {
    // 100 by 80 pixels at 2 bytes each are 16000 bytes for one snapshot. The two come to 32000
    // uncompressed, and the limit at the end is 4000 for both together.
    auto big = Document::createEmpty("Big", 100, 80, ColorMode::rgb8);
    big->setSelection(Selection::create(100, 80, *context));
    auto operation = SelectionChangeOperation::create("Select All", *big, *context);
    ASSERT_NE(operation, nullptr);
    operation->captureAfter();
    // The mask is empty and yet stored in full, so a record created without naming an extent takes
    // the whole mask.
    EXPECT_EQ(operation->snapshotBefore()->uncompressedSize(), 100 * 80 * 2);
    EXPECT_EQ(operation->snapshotAfter()->uncompressedSize(), 100 * 80 * 2);
    operation->snapshotBefore()->waitUntilCompressed();
    operation->snapshotAfter()->waitUntilCompressed();
    // An all-zero mask compresses to a small fraction.
    EXPECT_LT(operation->memoryCost(), 100 * 80 * 2 / 4);
}

// The selection tools record only the band of mask rows in use; undo and redo must give back
// every byte the whole-mask snapshots give back, wherever the rows lie and whatever they hold,
// before and after the snapshots are compressed.
TEST_F(SelectionCommandsTest, RowsInUseSnapshotsRestoreTheBytesOfWholeMaskOnes) {
    // These are 16-bit floating-point patterns for 1, 0.5 and minus zero. Minus zero equals zero
    // as a number but has a bit set, so a row holding only that value must still count as in use
    // to come back exactly.
    constexpr std::uint16_t kOne = 0x3C00, kHalf = 0x3800, kNegativeZero = 0x8000;
    using Bits = std::function<std::uint16_t(int, int)>;
    // The function gives the 16 bits of the pixel at x and y, so a case can describe values that a
    // comparison of floats would not tell apart.
    struct Case {
        const char* name;
        int width, height;
        Bits bits;
    };
    // The cases put the band at the top, at the bottom, over everything and nowhere. With rows 1
    // and 5 in use it also has to span the blank rows between them, and the smallest canvases
    // leave a single row or column.
    const Case cases[] = {
        {"empty", 9, 7, [](int, int) { return std::uint16_t{0}; }},
        {"everything", 9, 7, [](int, int) { return kOne; }},
        {"the top row", 9, 7, [](int x, int y) { return y == 0 && x < 3 ? kOne : 0; }},
        {"the bottom row", 9, 7, [](int x, int y) { return y == 6 && x > 5 ? kHalf : 0; }},
        {"both side edges of one row", 9, 7,
         [](int x, int y) { return y == 3 && (x == 0 || x == 8) ? kOne : 0; }},
        {"rows apart", 9, 7, [](int x, int y) { return (y == 1 || y == 5) && x == 4 ? kHalf : 0; }},
        {"a negative zero", 9, 7,
         [](int x, int y) { return y == 4 && x == 2 ? kNegativeZero : 0; }},
        {"a one-pixel canvas, selected", 1, 1, [](int, int) { return kOne; }},
        {"a one-pixel canvas, empty", 1, 1, [](int, int) { return std::uint16_t{0}; }},
        {"one row", 9, 1, [](int x, int) { return x % 2 ? kOne : 0; }},
        {"one column", 1, 7, [](int, int y) { return y % 3 ? 0 : kHalf; }},
    };
    // Lays pixels out as the mask stores them: row after row without gaps, low byte first. A pixel
    // of 1 becomes 00 and then 3C.
    const auto bytesOf = [](const Case& c, const Bits& bits) {
        std::vector<std::uint8_t> bytes;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint16_t b = bits(x, y);
                bytes.push_back(static_cast<std::uint8_t>(b & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(b >> 8));
            }
        }
        return bytes;
    };
    using Extent = SelectionChangeOperation::SnapshotExtent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Document::createEmpty("Rows", c.width, c.height, ColorMode::rgb8);
        doc->setSelection(Selection::create(c.width, c.height, *context));
        // The reference is kept for the whole case, so undo and redo must write into this same
        // texture for the reads below to see it.
        gpu::Texture& mask = *doc->selection()->maskTexture()->texture();
        const auto read = [&] {
            // Copies the raw bytes and not converted values, which is what makes a lost minus zero
            // visible.
            std::vector<std::uint8_t> bytes(mask.byteSize());
            std::memcpy(bytes.data(), mask.deviceData(), bytes.size());
            return bytes;
        };
        // The after-state is the before-state turned half way round, so that its rows lie
        // elsewhere.
        const std::vector<std::uint8_t> before = bytesOf(c, c.bits);
        // The pixel at x, y takes its value from the opposite corner. With the top row's first
        // three pixels set, the after-state has the last three of row 6 instead, so the two
        // snapshots cover different rows.
        const std::vector<std::uint8_t> after =
            bytesOf(c, [&](int x, int y) { return c.bits(c.width - 1 - x, c.height - 1 - y); });
        // No state under test is made of this byte. A restore that wrote only its own band would
        // leave it standing in the other rows, which must come back as zeros.
        const std::vector<std::uint8_t> garbage(mask.byteSize(), 0x5A);
        writeBytes(mask, before);
        // Writing bytes goes past the selection, so its flags are set by hand. They differ before
        // and after, which shows that each step restores its own.
        doc->selection()->setFlags(kPartial);
        // Both records watch the same selection in the same state and differ only in how much of
        // it they store.
        auto rows = SelectionChangeOperation::create("Rows", *doc, *context, Extent::rowsInUse);
        auto whole = SelectionChangeOperation::create("Whole", *doc, *context, Extent::wholeMask);
        ASSERT_TRUE(rows && whole);
        writeBytes(mask, after);
        doc->selection()->setFlags(kFull);
        rows->captureAfter();
        whole->captureAfter();
        // Equal sizes are allowed, because a mask with every row in use leaves nothing to save.
        EXPECT_LE(rows->snapshotBefore()->uncompressedSize(),
                  whole->snapshotBefore()->uncompressedSize());
        // The first pass does not wait for compression and the second does, so the bytes must come
        // back the same either way.
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(compressed ? "compressed" : "raw");
            if (compressed) {
                for (auto* operation : {rows.get(), whole.get()}) {
                    operation->snapshotBefore()->waitUntilCompressed();
                    operation->snapshotAfter()->waitUntilCompressed();
                }
            }
            for (auto* operation : {rows.get(), whole.get()}) {
                SCOPED_TRACE(operation->actionName().toStdString());
                // The mask is spoiled before each step, so no step can pass on what the one before
                // it left there.
                writeBytes(mask, garbage);
                ASSERT_TRUE(operation->undo());
                EXPECT_EQ(read(), before);
                EXPECT_EQ(doc->selection()->flags(), kPartial);
                writeBytes(mask, garbage);
                ASSERT_TRUE(operation->redo());
                EXPECT_EQ(read(), after);
                EXPECT_EQ(doc->selection()->flags(), kFull);
            }
        }
    }
}

}  // namespace
}  // namespace velvik
