/*
 * Checks copying, cutting and pasting of pixels within and between small documents. The clipboard
 * sits in the shared EditorState, so it outlives a single test and has to be emptied around each
 * one. A typical test selects a rectangle, copies it, pastes into the same or another document and
 * compares raw bytes or decoded pixels. The refusal tests break one thing and check that the old
 * clipboard, or the target's layers, undo history and dirty flag, stay as they were. Device
 * failures are armed just before the command under test, since an earlier texture creation would
 * use them up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PixelCommandTestSupport.h"
#include "commands/ClipboardCommands.h"
#include "commands/PixelOperations.h"
#include "engine/EditorState.h"

namespace velvik {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::pixelAt;

class ClipboardCommandsTest : public testing::PixelDocumentTest {
protected:
    // EditorState::shared() lives on after the fixture, so a clipboard left by one test would
    // still be there in the next. The test that expects no clipboard after a failed cut relies on
    // this empty start.
    void SetUp() override { EditorState::shared().setPixelClipboard(std::nullopt); }
    void TearDown() override { EditorState::shared().setPixelClipboard(std::nullopt); }

    // Returns a reference to the shared optional, not a copy: a later copy or cut changes what it
    // shows. A test that needs the old value must copy it first.
    static const std::optional<PixelClipboard>& clipboard() {
        return EditorState::shared().pixelClipboard();
    }

    // The bytes of the rectangle of a texture, rows tightly packed.
    static Bytes regionBytes(const gpu::Texture& texture, std::int64_t x, std::int64_t y,
                             std::int64_t width, std::int64_t height) {
        // Rows are looked up one by one and offset by x pixels, so the result has no gaps whatever
        // the distance between rows. Nothing is clipped: the rectangle must lie inside the
        // texture. A 5 x 4 rectangle at 8 bytes a pixel gives 160 bytes.
        Bytes bytes;
        const std::size_t bpp = texture.bytesPerPixel();
        for (std::int64_t row = y; row < y + height; ++row) {
            const auto* start = reinterpret_cast<const std::uint8_t*>(texture.deviceRow(row)) +
                                static_cast<std::size_t>(x) * bpp;
            bytes.insert(bytes.end(), start, start + static_cast<std::size_t>(width) * bpp);
        }
        return bytes;
    }

    // Root nodes run from bottom to top, so the last one is the topmost. The list must not be
    // empty, and its last node is taken to be a layer.
    static std::shared_ptr<Layer> topLayer(const Document& document) {
        return document.rootNodes().back().layer();
    }
};

TEST_F(ClipboardCommandsTest, CopyKeepsTheSelectionsBoundingRectangle) {
    auto document = makeDocument(12, 8, ColorMode::rgb16);
    auto layer = layerOf(*document);
    selectRect(*document, 3, 2, 5, 4);

    ASSERT_TRUE(copySelection(*document, *context));

    ASSERT_TRUE(clipboard());
    const PixelClipboard& copied = *clipboard();
    EXPECT_EQ(copied.originX, 3);
    EXPECT_EQ(copied.originY, 2);
    EXPECT_EQ(copied.width, 5);
    EXPECT_EQ(copied.height, 4);
    EXPECT_EQ(copied.pixelFormat, gpu::PixelFormat::RGBA16Float);
    const std::vector<std::byte> pixels = copied.snapshot->pixelData();
    Bytes copiedBytes(pixels.size());
    std::memcpy(copiedBytes.data(), pixels.data(), pixels.size());
    EXPECT_EQ(copiedBytes, regionBytes(*layer->texture(), 3, 2, 5, 4));
    // Copying records nothing and leaves the document as it was.
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_FALSE(document->isDirty());
}

TEST_F(ClipboardCommandsTest, CopyReadsTheLayerEvenWhileItsMaskIsSelected) {
    auto document = makeDocument(6, 4, ColorMode::rgb8);
    auto layer = layerOf(*document);
    // The mask is selected here, not the layer's pixels. Reading it by mistake would give
    // single-channel data, which the format check below would catch.
    addMask(*document, *layer, 1.0f, /*select=*/true);
    selectRect(*document, 0, 0, 6, 4);
    ASSERT_TRUE(copySelection(*document, *context));
    EXPECT_EQ(clipboard()->pixelFormat, gpu::PixelFormat::RGBA8Unorm);
    const std::vector<std::byte> pixels = clipboard()->snapshot->pixelData();
    EXPECT_EQ(std::memcmp(pixels.data(), layer->texture()->deviceData(), pixels.size()), 0);
}

TEST_F(ClipboardCommandsTest, CopyWithoutSelectedPixelsKeepsTheClipboard) {
    auto source = makeDocument(6, 4, ColorMode::rgb8);
    selectRect(*source, 1, 1, 2, 2);
    ASSERT_TRUE(copySelection(*source, *context));
    // Copied by value, because each refused copy below is compared with it while clipboard() keeps
    // showing the live one.
    const PixelClipboard kept = *clipboard();

    enum Refusal { noSelection, emptySelectionObject, allZeroMask, folderSelected, textureFails };
    for (Refusal refusal :
         {noSelection, emptySelectionObject, allZeroMask, folderSelected, textureFails}) {
        auto document = makeDocument(6, 4, ColorMode::rgb8);
        switch (refusal) {
            case noSelection:
                break;
            case emptySelectionObject:
                document->setSelection(Selection::create(6, 4, *context));
                break;
            case allZeroMask:  // flagged as selecting, but no pixel is
                document->setSelection(Selection::create(6, 4, *context));
                // The mask is zeroed and the flag set afterwards, which leaves a selection that
                // claims pixels but has none. The copy must therefore look at the mask and not
                // rely on the flag alone.
                context->fillMask(*document->selection()->maskTexture()->texture(), 0);
                document->selection()->setHasSelection(true);
                break;
            case folderSelected:
                selectRect(*document, 0, 0, 2, 2);
                selectNewFolder(*document);
                break;
            case textureFails:
                selectRect(*document, 0, 0, 2, 2);
                // Armed after selectRect, so the failure falls on the copy and not on a texture
                // the selection may need.
                context->device->failNextTextureCreation();
                break;
        }
        EXPECT_FALSE(copySelection(*document, *context)) << refusal;
        // The older 2 x 2 copy must survive: a refused copy may neither empty the clipboard nor
        // replace part of it.
        EXPECT_EQ(*clipboard(), kept) << refusal;
    }
}

TEST_F(ClipboardCommandsTest, PasteAddsALayerAtTheCopiedPlace) {
    auto document = makeDocument(10, 7, ColorMode::rgb8);
    auto background = layerOf(*document);
    selectRect(*document, 2, 3, 4, 2);
    ASSERT_TRUE(copySelection(*document, *context));
    const testing::DocumentState unpasted = testing::captureState(*document);

    ASSERT_TRUE(pasteAsNewLayer(*document, *context));

    ASSERT_EQ(document->rootNodes().size(), 2u);
    auto pasted = topLayer(*document);
    EXPECT_EQ(pasted->name(), "Pasted Layer");
    EXPECT_EQ(document->selectedNodeID(), pasted->id());
    EXPECT_TRUE(pasted->thumbnailImage().has_value());
    EXPECT_FALSE(pasted->thumbnailDirty());
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Add Layer");
    for (std::int64_t y = 0; y < 7; ++y) {
        for (std::int64_t x = 0; x < 10; ++x) {
            // The copied rectangle covers columns 2 to 5 and rows 3 to 4. The new layer spans the
            // whole canvas, and outside the rectangle each pixel must be four zero bytes,
            // transparent black.
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(regionBytes(*pasted->texture(), x, y, 1, 1),
                      inside ? regionBytes(*background->texture(), x, y, 1, 1) : Bytes(4, 0))
                << x << "," << y;
        }
    }
    testing::expectUndoRedoRoundTrip(*document, unpasted);
    // The first paste has to stand again here, as the next one's number and the layer reselected
    // by its undo depend on it.
    document->redo();

    // A second paste is numbered; undoing it takes it out and reselects the first.
    ASSERT_TRUE(pasteAsNewLayer(*document, *context));
    auto second = topLayer(*document);
    EXPECT_EQ(second->name(), "Pasted Layer 2");
    EXPECT_EQ(document->selectedNodeID(), second->id());
    EXPECT_EQ(bytesOf(*second->texture()), bytesOf(*pasted->texture()));

    document->undo();
    // Compares shared pointers: undo and redo must bring back the very same Layer objects, not
    // equal copies.
    EXPECT_EQ(topLayer(*document), pasted);
    EXPECT_EQ(document->selectedNodeID(), pasted->id());
    document->redo();
    EXPECT_EQ(topLayer(*document), second);
    EXPECT_EQ(document->selectedNodeID(), second->id());
    document->undo();
    document->undo();
    ASSERT_EQ(document->rootNodes().size(), 1u);
    EXPECT_EQ(document->selectedNodeID(), background->id());
    document->redo();
    EXPECT_EQ(topLayer(*document), pasted);
    EXPECT_EQ(bytesOf(*pasted->texture()), bytesOf(*second->texture()));
}

TEST_F(ClipboardCommandsTest, PasteGoesAboveTheSelectedLayerInsideItsFolder) {
    auto document = makeDocument(4, 4, ColorMode::rgb8);
    selectRect(*document, 0, 0, 2, 2);
    ASSERT_TRUE(copySelection(*document, *context));
    auto inner = std::make_shared<Layer>(QUuid::createUuid(), "Inner");
    auto above = std::make_shared<Layer>(QUuid::createUuid(), "Above");
    auto folder = std::make_shared<LayerFolder>(
        QUuid::createUuid(), "Folder", std::vector<LayerNode>{LayerNode(inner), LayerNode(above)});
    // The folder goes above the background, with Inner below Above inside it. Selecting Inner
    // leaves two wrong places for the paste to land in: the top of the folder and the top of the
    // root list.
    document->setRootNodes({document->rootNodes().front(), LayerNode(folder)});
    document->setSelectedNodeID(inner->id());

    ASSERT_TRUE(pasteAsNewLayer(*document, *context));
    ASSERT_EQ(folder->children().size(), 3u);
    // Index 1 lies between Inner at 0 and Above, now at 2. The node is copied so that it can still
    // be compared after the undo has removed it from the folder.
    const LayerNode pasted = folder->children()[1];
    EXPECT_EQ(pasted.layer()->name(), "Pasted Layer");

    document->undo();
    EXPECT_EQ(folder->children().size(), 2u);
    EXPECT_EQ(document->selectedNodeID(), inner->id());
    document->redo();
    ASSERT_EQ(folder->children().size(), 3u);
    EXPECT_EQ(folder->children()[1], pasted);
}

TEST_F(ClipboardCommandsTest, PasteIsClippedToASmallerCanvas) {
    auto source = makeDocument(10, 8, ColorMode::grayscale16);
    auto sourceLayer = layerOf(*source);
    selectRect(*source, 4, 3, 6, 5);  // reaches the source's corner
    ASSERT_TRUE(copySelection(*source, *context));

    // Columns 4 to 9 and rows 3 to 7 were copied, but this canvas ends at column 5 and row 4. Two
    // columns and two rows remain, and the paste must still succeed with those.
    auto target = makeDocument(6, 5, ColorMode::grayscale16);
    ASSERT_TRUE(pasteAsNewLayer(*target, *context));

    auto pasted = topLayer(*target);
    for (std::int64_t y = 0; y < 5; ++y) {
        for (std::int64_t x = 0; x < 6; ++x) {
            const bool inside = x >= 4 && y >= 3;  // the clipboard's top-left 2 x 2
            EXPECT_EQ(regionBytes(*pasted->texture(), x, y, 1, 1),
                      inside ? regionBytes(*sourceLayer->texture(), x, y, 1, 1) : Bytes(4, 0))
                << x << "," << y;
        }
    }
}

TEST_F(ClipboardCommandsTest, PasteThatMissesTheCanvasAddsNothing) {
    auto source = makeDocument(12, 6, ColorMode::rgb8);
    selectRect(*source, 8, 0, 3, 3);
    ASSERT_TRUE(copySelection(*source, *context));

    // The copy starts at column 8. With width 8 the part left is 8 - 8 = 0 columns wide, with
    // width 4 it would be 4 - 8 = -4, so zero and negative widths both have to count as a miss.
    for (std::int64_t width : {8, 4}) {  // starts at the right edge, and beyond it
        auto target = makeDocument(width, 6, ColorMode::rgb8);
        EXPECT_FALSE(pasteAsNewLayer(*target, *context));
        EXPECT_EQ(target->rootNodes().size(), 1u);
        EXPECT_TRUE(target->undoStack().operations().empty());
        EXPECT_FALSE(target->isDirty());
    }
}

// Pixels copied in one colour mode are converted to the target document's layer format. Neutral
// greys keep their level in every mode, so each pasted pixel must match its source pixel.
TEST_F(ClipboardCommandsTest, PasteConvertsBetweenColourModes) {
    struct Case {
        ColorMode from, to;
    };
    // The pairs cross between grey and colour or between 8 and 16 bits, and the last one does both
    // at once.
    const Case cases[] = {
        {ColorMode::rgb8, ColorMode::grayscale8},   {ColorMode::rgb16, ColorMode::rgb8},
        {ColorMode::grayscale16, ColorMode::rgb16}, {ColorMode::grayscale8, ColorMode::rgb8},
        {ColorMode::rgb16, ColorMode::grayscale16}, {ColorMode::grayscale8, ColorMode::rgb16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.from) << " -> " << rawValue(c.to));
        auto source = makeDocument(7, 4, c.from);
        auto sourceLayer = layerOf(*source);
        for (std::int64_t x = 0; x < 7; ++x) {  // a grey ramp, opaque
            // Steps of 40 give levels 0 to 240 out of 255, so each column has its own grey and a
            // shifted paste would show. Whole 255ths also fit an 8-bit target without a rounding
            // loss.
            const float level = static_cast<float>(x * 40) / 255.0f;
            for (std::int64_t y = 0; y < 4; ++y) {
                // A 1 x 1 texture in the layer's format is cleared to the grey and its bytes are
                // copied into place. The context does the encoding, so the test needs no knowledge
                // of each mode's pixel layout.
                auto texture = context->device->makeTexture(
                    {sourceLayer->texture()->pixelFormat(), 1, 1, gpu::StorageMode::Private});
                context->clear(*texture, c.from, {level, level, level, 1});
                std::memcpy(sourceLayer->texture()->deviceRow(y) +
                                static_cast<std::size_t>(x) * texture->bytesPerPixel(),
                            texture->deviceData(), texture->bytesPerPixel());
            }
        }
        selectRect(*source, 1, 1, 5, 2);
        ASSERT_TRUE(copySelection(*source, *context));

        auto target = makeDocument(7, 4, c.to);
        ASSERT_TRUE(pasteAsNewLayer(*target, *context));
        auto pasted = topLayer(*target);
        EXPECT_EQ(pasted->texture()->pixelFormat(), layerPixelFormat(c.to));
        for (std::int64_t y = 1; y < 3; ++y) {
            for (std::int64_t x = 1; x < 6; ++x) {
                // Both sides are read as floats, since their bytes differ between modes. The
                // tolerance is half an 8-bit step, about 0.002, far below the 40 steps between
                // neighbouring columns.
                const std::vector<float> expected = pixelAt(*sourceLayer->texture(), x, y);
                const std::vector<float> actual = pixelAt(*pasted->texture(), x, y);
                for (std::size_t k = 0; k < 4; ++k)
                    ASSERT_NEAR(actual[k], expected[k], 0.5f / 255) << x << "," << y << " " << k;
            }
        }
        EXPECT_EQ(pixelAt(*pasted->texture(), 0, 0), (std::vector<float>{0, 0, 0, 0}));
    }
}

TEST_F(ClipboardCommandsTest, PasteRefusesAClipboardItCannotRead) {
    auto source = makeDocument(6, 4, ColorMode::rgb8);
    selectRect(*source, 0, 0, 6, 4);
    ASSERT_TRUE(copySelection(*source, *context));
    const PixelClipboard good = *clipboard();

    enum Fault { empty, undecodable, sizeMismatch, unknownFormat, textureFails };
    for (Fault fault : {empty, undecodable, sizeMismatch, unknownFormat, textureFails}) {
        auto target = makeDocument(6, 4, ColorMode::rgb8);
        PixelClipboard damaged = good;
        switch (fault) {
            case empty:
                break;
            case undecodable: {
                auto texture = context->device->makeTexture(
                    {gpu::PixelFormat::RGBA8Unorm, 6, 4, gpu::StorageMode::Private});
                // A snapshot made for this case is corrupted, which leaves the one in good
                // readable for the cases that follow. Size and format still match, so it is the
                // decoding that has to fail.
                damaged.snapshot = TextureSnapshot::create(*texture, std::nullopt, *context);
                TextureSnapshotTestAccess::corrupt(*damaged.snapshot);
                break;
            }
            case sizeMismatch:  // a record that claims more pixels than its snapshot holds
                // At 4 bytes a pixel the record now claims 6 x 40 x 4 = 960 bytes, while the
                // snapshot holds 6 x 4 x 4 = 96.
                damaged.height = 40;
                break;
            case unknownFormat:
                // Also 4 bytes a pixel, so the size still fits and the format itself has to be
                // rejected.
                damaged.pixelFormat = gpu::PixelFormat::BGRA8Unorm;
                break;
            case textureFails:
                context->device->failNextTextureCreation();
                break;
        }
        EditorState::shared().setPixelClipboard(fault == empty ? std::nullopt
                                                               : std::optional(damaged));
        EXPECT_FALSE(pasteAsNewLayer(*target, *context)) << fault;
        EXPECT_EQ(target->rootNodes().size(), 1u) << fault;
        EXPECT_TRUE(target->undoStack().operations().empty()) << fault;
        EXPECT_FALSE(target->isDirty()) << fault;
    }
}

TEST_F(ClipboardCommandsTest, CutCopiesThenClearsTheSelection) {
    auto document = makeDocument(6, 4, ColorMode::rgb8);
    auto layer = layerOf(*document);
    const Bytes before = bytesOf(*layer->texture());
    selectRect(*document, 1, 1, 2, 2);

    ASSERT_TRUE(cutSelection(*document, *context));

    ASSERT_TRUE(clipboard());
    EXPECT_EQ(clipboard()->width, 2);
    const std::vector<std::byte> copied = clipboard()->snapshot->pixelData();
    Bytes copiedBytes(copied.size());
    std::memcpy(copiedBytes.data(), copied.data(), copied.size());
    Bytes expectedCopy;
    for (std::int64_t y = 1; y < 3; ++y) {
        // Offset of pixel (1, y) in tightly packed rows of 6 pixels: (1 * 6 + 1) * 4 = 28 for the
        // first row and 52 for the second. Eight bytes are the two selected pixels.
        const auto* row = before.data() + static_cast<std::size_t>(y * 6 + 1) * 4;
        expectedCopy.insert(expectedCopy.end(), row, row + 8);
    }
    EXPECT_EQ(copiedBytes, expectedCopy);
    EXPECT_EQ(regionBytes(*layer->texture(), 1, 1, 2, 2), Bytes(16, 0));
    EXPECT_EQ(regionBytes(*layer->texture(), 0, 0, 1, 1),
              Bytes(before.begin(), before.begin() + 4));
    // The copy half records nothing, so the history names only the clear, which is recorded as a
    // fill.
    EXPECT_EQ(document->undoStack().undoActionName(), "Fill");
}

// The clear of a cut runs only once the pixels are safe in the clipboard.
TEST_F(ClipboardCommandsTest, CutWhoseCopyFailsClearsNothing) {
    auto document = makeDocument(6, 4, ColorMode::rgb8);
    auto layer = layerOf(*document);
    const Bytes before = bytesOf(*layer->texture());
    selectRect(*document, 1, 1, 2, 2);
    context->device->failNextTextureCreation();  // the copy's extraction texture

    EXPECT_FALSE(cutSelection(*document, *context));

    // SetUp left the clipboard empty, so a value here would mean that the failed copy stored
    // something.
    EXPECT_FALSE(clipboard());
    EXPECT_TEXTURE_BYTES(*layer->texture(), before);
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_FALSE(document->isDirty());
}

}  // namespace
}  // namespace velvik
